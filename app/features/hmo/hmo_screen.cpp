/*
 * Builds the HMO / NHIA desk page and the dialog that records an authorisation code. HmoScreen
 * reads visits, scheme names and charges from the model in reload(), keeps them as members and has
 * redraw() rebuild the panels from them. The search runs apart from that: typing restarts a timer,
 * its timeout fills the found list, and choosing a patient reads that patient's charges. A visit's
 * button opens PreauthDialog, which sends the code on the engine loop; once that is accepted the
 * screen reloads. While hidden the screen does not listen to the model, and it reloads when shown
 * again.
 */
#include "features/hmo/hmo_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "core/format.h"
#include "core/money.h"
#include "features/hmo/engine_hmo_model.h"
#include "features/hmo/hmo_rules.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "theming/theme.h"

namespace morvanta::inline hmo {
namespace {

// One of three permissions that open the desk in allowed(), but the only one that lets a visit row
// offer the button for recording a code.
const char* const kVerify = "hmo.enrollee.verify";

// A row of the desk's lists, pressed anywhere outside its buttons.
PressableFrame* tapRow(const std::string& key, std::function<void()> onTap) {
  auto* row = new PressableFrame(std::move(onTap));
  row->setObjectName(qs(key));
  // The rule names this row by its id because QLabel is a QFrame too, and a bare QFrame rule would
  // also draw the line under the labels inside. Dots are escaped since a selector reads them as
  // class marks: hmo.visit.7 becomes hmo\.visit\.7.
  row->setStyleSheet(QString("QFrame#%1 { border-bottom: 1px solid " + hexOf(colour::rule) + "; }").arg(qs(key).replace(".", "\\.")));
  return row;
}

QLabel* grey(const QString& text, const char* key = nullptr, int size = 12) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet(QString("color: " + hexOf(colour::muted) + "; font-size: %1px;").arg(size));
  return l;
}

QLabel* bold(const QString& text, const char* key = nullptr) {
  QLabel* l = plainLabel(text, key);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

QWidget* panelOf(const QString& title, const char* key, QWidget* content) {
  auto* panel = new Panel(title, content);
  panel->setObjectName(key);
  return panel;
}

}  // namespace

// --- The dialog ---

PreauthDialog::PreauthDialog(EngineHmoModel& model, SchemeVisit visit, const std::string& schemeName,
                             QWidget* parent)
    : FormDialog("Record the authorisation code", "preauth", 480, parent), model_(model), visit_(std::move(visit)) {
  QLabel* who = bold(qs(visit_.patientName + " \u00B7 " + schemeName), "preauth.who");
  who->setWordWrap(true);
  form()->addWidget(who);
  form()->addWidget(formFieldLabel("The code the scheme gave by phone or on its portal. It goes on the claim."));
  code_ = new QLineEdit;
  code_->setObjectName("preauth.code");
  // The key "code" ties this field to the refusal's message of the same name. The services field
  // below is given no key.
  form()->addWidget(field("Authorisation code", code_, "code"));
  services_ = new QLineEdit;
  services_->setObjectName("preauth.services");
  services_->setPlaceholderText("Consultation and malaria test");
  form()->addWidget(field("What it covers (optional)", services_));
  finish("Record", "preauth.confirm", "Back");
  code_->setFocus();
}

void PreauthDialog::showError(const std::optional<HmoError>& error) {
  error_ = error;
  // A refusal tied to the code shows only under it; one about anything else
  // (who records, say) has no field here and shows its sentence.
  const bool underCode = error && error->field("code");
  showMessages(error && !underCode ? std::optional(error->message) : std::nullopt,
               [&error](const std::string& key) { return error ? error->field(key) : std::nullopt; });
}

void PreauthDialog::save() {
  // Both failure paths below undo this. Success leaves it set, because the dialog closes.
  setSaving(true);
  // A coroutine lambda without captures: its arguments are copied into the coroutine's frame,
  // while captures would live in the local closure, which is gone once save() returns. Only the
  // model goes by reference, so it must outlive the call.
  auto call = [](EngineHmoModel& m, std::string visitId, std::string code, std::string services) -> Task<EventEnvelope> {
    co_return m.recordPreauth(visitId, code, services);
  };
  // The dialog may be gone before the answer comes, so the callbacks hold a pointer that turns
  // null with it.
  QPointer<PreauthDialog> self(this);
  model_.loop().spawn<HmoOutcome<EventEnvelope>>(
      runHmoTask(call(model_, visit_.visit.visitId, code_->text().toStdString(), services_->text().toStdString())),
      [self](HmoOutcome<EventEnvelope> out) {
        if (!self) return;
        if (out.error) {
          self->setSaving(false);
          self->showError(out.error);
          return;
        }
        // Accepted is the result record() looks for before it shows the notice and reloads.
        self->accept();
      },
      [self](const std::string& failure) {
        // Not a refusal: the dialog stays as typed and the message says why.
        if (!self) return;
        self->setSaving(false);
        Snackbar::show(self, qs(failure));
      });
}

// --- The screen ---

HmoScreen::HmoScreen(EngineShellModel& shell, EngineHmoModel& model,
                     std::function<void(const std::string&)> openPatient, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), openPatient_(std::move(openPatient)) {
  setObjectName("hmo.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget;
  outer->addWidget(stack_);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(pageLayout);
  stack_->addWidget(page_);

  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "hmo.refresh", Icon::text("\u21BB"));
  connect(refresh, &QPushButton::clicked, this, &HmoScreen::reload);
  column_->addWidget(new ScreenHeader("HMO / NHIA",
                                      "Today's scheme visits and their authorisation codes, and what each patient has "
                                      "with the scheme. Claims are prepared in the portal.",
                                      {refresh}));

  auto* scheme = new QWidget;
  auto* schemeColumn = new QVBoxLayout(scheme);
  schemeColumn->setContentsMargins(0, 0, 0, 0);
  schemeColumn->setSpacing(8);
  searchField_ = new QLineEdit;
  searchField_->setObjectName("hmo.search");
  searchField_->setPlaceholderText("Name, hospital number or phone");
  searchField_->addAction(coloured(Icon::of(Mark::search), qColour(colour::muted), 16), QLineEdit::LeadingPosition);
  schemeColumn->addWidget(searchField_);
  // The found rows and the chosen patient's box have a container of their own, so redrawFound()
  // can clear it without touching the search field or the text in it.
  auto* foundBox = new QWidget;
  foundColumn_ = new QVBoxLayout(foundBox);
  foundColumn_->setContentsMargins(0, 0, 0, 0);
  foundColumn_->setSpacing(0);
  schemeColumn->addWidget(foundBox);
  // Built once and not replaced by redraw(), so the typed search survives a reload.
  column_->addWidget(panelOf("With the scheme", "hmo.scheme", scheme));
  column_->addStretch(1);

  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  // Counted from the last keystroke: keys at 0, 100 and 200 ms give one search at about 450 ms.
  searchTimer_->setInterval(kSearchDelayMs);
  connect(searchTimer_, &QTimer::timeout, this, &HmoScreen::search);
  connect(searchField_, &QLineEdit::textChanged, this, &HmoScreen::find);

  // Runs from the event loop, after the constructor has returned. With this as its context, the
  // call is dropped if the screen is destroyed first.
  QTimer::singleShot(0, this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "HMO / NHIA"));
  });
  // Comes last because reload() ends in redraw(), which uses the stack and the columns built
  // above.
  reload();
}

// The timer is a child of this widget and still alive here: Qt deletes children in the base
// destructor, after this body.
HmoScreen::~HmoScreen() { searchTimer_->stop(); }

void HmoScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The constructor has already loaded the first view, so a first show only connects. Connecting
  // comes before the reload below, so no change falls between the two.
  if (!listening_) listening_ = reloadOn(&model_, &EngineHmoModel::changed, this, &HmoScreen::reload);
  // Back from a page above it: what changed meanwhile was not heard.
  if (std::exchange(hidden_, false)) reload();
}

void HmoScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  hidden_ = true;
  // A search still waiting is dropped, not postponed until the screen returns.
  searchTimer_->stop();
  disconnect(listening_);
  // Emptied so that the next showEvent() finds no connection and makes a new one.
  listening_ = {};
}

// One of the three is enough to open the desk. A staff member with only a claim permission sees
// visits and charges but, by mayVerify(), no button to record a code.
bool HmoScreen::allowed() const {
  const EffectivePermissions p = model_.host().permissions();
  return p.allows(kVerify) || p.allows("hmo.claim.prepare") || p.allows("hmo.claim.reconcile");
}

bool HmoScreen::mayVerify() const { return model_.host().permissions().allows(kVerify); }

void HmoScreen::reload() {
  // Counts attempts: a reload whose reads fail is counted too.
  ++reloads_;
  // Reads run here, on the UI thread, one after the other: a reload never
  // overlaps another, so no older answer can land after a newer one.
  // A day that could not be read shows the failure, not an empty day.
  guardedReload(this, [this] {
    // The reads go into locals first. If one throws, the members still hold what they held before,
    // with no part of the new answer mixed in.
    std::vector<SchemeVisit> visits = model_.visitsToday();
    std::map<std::string, std::string> names = model_.schemeNames();
    std::vector<SchemeCharge> charges = chosen_ ? model_.withScheme(chosen_->patientId) : std::vector<SchemeCharge>{};
    visits_ = std::move(visits);
    schemeNames_ = std::move(names);
    charges_ = std::move(charges);
    loading_ = false;
    redraw();
  });
}

bool HmoScreen::searchPending() const { return searchTimer_->isActive(); }

void HmoScreen::find() {
  // Each keystroke starts the wait again: one search once typing pauses.
  searchTimer_->start();
}

void HmoScreen::search() {
  const std::string typed = searchField_->text().toStdString();
  std::vector<PatientSummary> found;
  // Two characters must remain after trimming: a lone letter between spaces asks nothing and
  // empties the list. The text itself is sent as typed, spaces included.
  if (searchField_->text().trimmed().size() >= 2) {
    ++searches_;
    std::optional<std::vector<PatientSummary>> answer = guardedNow(this, [&] { return model_.findPatients(typed); });
    // Without an answer the list is emptied, rather than left showing matches for an earlier text.
    if (answer) found = std::move(*answer);
  }
  found_ = std::move(found);
  redrawFound();
}

// Reads the charges before changing anything, so a failed read leaves the former patient, charges
// and found list in place.
void HmoScreen::choose(const PatientSummary& patient) {
  std::optional<std::vector<SchemeCharge>> charges =
      guardedNow(this, [&] { return model_.withScheme(patient.patientId); });
  if (!charges) return;
  // Copied before found_ is cleared, because a caller may pass an element of found() itself.
  chosen_ = patient;
  found_.clear();
  charges_ = std::move(*charges);
  redrawFound();
}

void HmoScreen::record(const SchemeVisit& visit) {
  auto* dialog = new PreauthDialog(model_, visit, schemeNameFor(visit, schemeNames_), this);
  // The screen may be gone by the time the dialog closes.
  QPointer<HmoScreen> self(this);
  openModal(dialog, [self, dialog] {
    if (!self || dialog->result() != QDialog::Accepted) return;
    Snackbar::show(self, "The authorisation code is recorded on the visit.");
    self->reload();
  });
}

void HmoScreen::redraw() {
  // Permissions are asked again on each redraw, so one granted or withdrawn takes effect at the
  // next reload.
  const bool open = gatePage(stack_, page_, refused_, allowed(), [this] {
    auto* refused = new PermissionRefused(kVerify, model_.host().permissions(), "open HMO and NHIA.");
    refused->setObjectName("hmo.refused");
    return refused;
  });
  if (!open) return;
  // Taken before the first slot is replaced and restored after the last part is rebuilt; a return
  // in between would skip the restore.
  const KeptPlace place(page_);
  // The header holds index 0. Slots 1, 2 and 3 are filled in rising order, so that on the first
  // redraw each lands after the one before it and above the search panel.
  replaceSlot(column_, banner_, new StalenessBanner(model_.host().staleness()), 1);
  replaceSlot(column_, figures_, figures(), 2);
  replaceSlot(column_, visitsPanel_, visitsPanel(), 3);
  redrawFound();
  place.restore();
}

// With five visits of which two lack a code, the cards read 5 and 2, the second in amber. It turns
// green only at zero.
QWidget* HmoScreen::figures() {
  std::size_t missing = 0;
  for (const SchemeVisit& v : visits_) missing += v.missingPreauth() ? 1 : 0;
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new FigureCard("Scheme visits today", QString::number(visits_.size()), Icon::of(Mark::people),
                                    status::blue, {}, "hmo.figure.visits"),
                 1);
  row->addWidget(new FigureCard("Missing an authorisation code", QString::number(missing), Icon::of(Mark::info),
                                    missing > 0 ? status::amber : status::green, {}, "hmo.figure.missing"),
                 1);
  return box;
}

QWidget* HmoScreen::visitsPanel() {
  QWidget* content = nullptr;
  if (loading_) {
    content = progressIndicator("hmo.progress");
  } else if (visits_.empty()) {
    content = grey("No visit on an HMO or NHIA scheme today on this machine.", "hmo.visits.none", 13);
  } else {
    content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const SchemeVisit& v : visits_) rows->addWidget(visitRow(v));
  }
  return panelOf("Today's scheme visits", "hmo.visits", content);
}

QWidget* HmoScreen::visitRow(const SchemeVisit& visit) {
  // The callbacks get copies, not references into visits_, because a reload replaces that vector.
  const std::string patientId = visit.visit.patientId;
  auto* row = tapRow("hmo.visit." + visit.visit.visitId, [this, patientId] {
    if (openPatient_) openPatient_(patientId);
  });
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 8, 4, 8);
  line->setSpacing(10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  QLabel* name = bold(qs(visit.patientName));
  name->setWordWrap(true);
  title->addWidget(name);
  if (visit.hospitalNumber) title->addWidget(new HospitalNumber(*visit.hospitalNumber, 11, 600));
  title->addStretch(1);
  texts->addLayout(title);
  QLabel* second = grey(qs(schemeVisitLine(visit, schemeNames_)));
  second->setObjectName(qs("hmo.visit.line." + visit.visit.visitId));
  texts->addWidget(second);
  line->addLayout(texts, 1);
  // A visit can show no pill at all: when it holds no code and missingPreauth() does not count it
  // as missing.
  if (visit.missingPreauth()) {
    line->addWidget(new Pill("Code missing", status::amber), 0, Qt::AlignVCenter);
  } else if (!visit.preauths.empty()) {
    line->addWidget(new Pill("Authorised", status::green), 0, Qt::AlignVCenter);
  }
  if (const std::optional<std::string> action = preauthAction(visit, mayVerify())) {
    QPushButton* b = button(ButtonKind::text, qs(*action), qs("hmo.preauth." + visit.visit.visitId));
    const SchemeVisit v = visit;
    connect(b, &QPushButton::clicked, this, [this, v] { record(v); });
    line->addWidget(b, 0, Qt::AlignVCenter);
  }
  return row;
}

void HmoScreen::redrawFound() {
  clearLayout(foundColumn_);
  // Nine matches give six rows, while found() still returns all nine.
  const std::size_t shownCount = std::min(found_.size(), kFoundShown);
  for (std::size_t i = 0; i < shownCount; ++i) {
    // The row keeps its own copy, since choose() clears found_ and a new search replaces it.
    const PatientSummary p = found_[i];
    auto* row = tapRow("hmo.found." + p.patientId, [this, p] { choose(p); });
    auto* texts = new QVBoxLayout(row);
    texts->setContentsMargins(4, 6, 4, 6);
    texts->setSpacing(0);
    texts->addWidget(plainLabel(qs(p.surname + ", " + p.otherNames)));
    texts->addWidget(new HospitalNumber(p.hospitalNumber, 11, 500));
    foundColumn_->addWidget(row);
  }
  // Stays below the matches during a new search, until another patient is chosen.
  if (chosen_) foundColumn_->addWidget(chargesBox());
}

// Call it only with chosen_ set, as redrawFound() does: the value is read here without a test.
QWidget* HmoScreen::chargesBox() {
  auto* box = new QWidget;
  box->setObjectName("hmo.chosen");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  column->addWidget(bold(qs(chosen_->fullName()), "hmo.chosen.name"));
  if (charges_.empty()) {
    column->addWidget(grey("Nothing with a scheme for this patient.", "hmo.charges.none", 13));
    return box;
  }
  for (const SchemeCharge& c : charges_) {
    auto* row = new QFrame;
    row->setObjectName(qs("hmo.charge." + c.charge.chargeId));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 6, 4, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // Price times quantity stays in kobo until it is formatted: 150000 each and 2 of them give
    // 300000 kobo, or 3,000 naira.
    QLabel* what = plainLabel(
        qs(c.charge.description + " \u00B7 " + formatNaira(multiplyAmount(c.charge.priceKobo, c.charge.quantity))));
    what->setWordWrap(true);
    texts->addWidget(what);
    const std::string day = storedTime(c.charge.raisedAt, formatShortDate);
    const std::string clock = storedTime(c.charge.raisedAt, formatClock);
    // An empty day leaves the line blank, instead of a lone comma before the clock.
    texts->addWidget(grey(qs(day.empty() ? day : day + ", " + clock)));
    line->addLayout(texts, 1);
    // A charge without a claim line still gets its pill, since claimPill() accepts none.
    const ClaimPill pill = claimPill(c.claim);
    line->addWidget(new Pill(qs(pill.text), pill.colour), 0, Qt::AlignVCenter);
    column->addWidget(row);
  }
  return box;
}

}  // namespace morvanta::hmo
