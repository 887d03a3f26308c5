/*
 * Shows births, deaths, notifiable cases and returns on one page that is cleared and rebuilt from
 * held state when something changes. A change in the model or a press on Refresh leads to reload,
 * which has the lists read in the background and handed to the closure made by startLoad; that
 * stores them and calls redraw. Dialogs opened from the rows finish through after, which reloads
 * once something was recorded. Presses that rebuild the page wait for a zero-length timer, because
 * redraw clears away the very widget that sent them. The births panel alone is kept across redraws
 * and given the new list.
 */
#include "features/registers/registers_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "auth/effective_permissions.h"
#include "core/text.h"
#include "engine_link/background_read.h"
#include "features/printing/print_preview.h"
#include "features/printing/printing_model.h"
#include "features/registers/birth_rows.h"
#include "features/registers/engine_registers_model.h"
#include "features/registers/registers_dialogs.h"
#include "features/registers/registers_rules.h"
#include "features/shell/engine_shell_model.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/department_worklist.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/figure_card.h"
#include "widgets/record_line.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline registers {
namespace {

QString mutedStyle() { return "color: " + hexOf(status::slate) + "; font-size: 13px;"; }
constexpr const char* kTitle = "font-weight: 600;";
QString subtitleStyle() { return "color: " + hexOf(status::slate) + "; font-size: 12px;"; }
constexpr const char* kCertified = "The cause of death is certified.";

// These names are also the values of the segments built in tabs(), and tabNamed reads them back,
// so the three must change together. The births case breaks to the last return, which leaves no
// path without a name.
const char* nameOf(RegistersTab tab) {
  switch (tab) {
    case RegistersTab::deaths:
      return "deaths";
    case RegistersTab::idsr:
      return "idsr";
    case RegistersTab::returns:
      return "returns";
    case RegistersTab::births:
      break;
  }
  return "births";
}

// An unknown name falls back to births.
RegistersTab tabNamed(const std::string& name) {
  if (name == "deaths") return RegistersTab::deaths;
  if (name == "idsr") return RegistersTab::idsr;
  if (name == "returns") return RegistersTab::returns;
  return RegistersTab::births;
}

QLabel* muted(const QString& text, const char* key = nullptr) { return wrappedText(text, key, mutedStyle()); }

// A row that opens something when pressed, named by its key.
QWidget* pressableRow(const QString& key, QWidget* row, std::function<void()> onPress) {
  auto* frame = new PressableFrame(std::move(onPress));
  frame->setObjectName(key);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  // The layout makes the frame the row's parent, so deleting the frame deletes the row and its
  // buttons too.
  column->addWidget(row);
  frame->setCursor(Qt::PointingHandCursor);
  return frame;
}

QPushButton* printerButton(const QString& tip, const QString& key) {
  QPushButton* b = button(ButtonKind::text, {}, key, Icon::of(Mark::printer));
  b->setToolTip(tip);
  return b;
}

}  // namespace

RegistersScreen::RegistersScreen(EngineShellModel& shell, EngineRegistersModel& model,
                                 std::function<void(const std::string&)> openPatient, PrintingModel* printing,
                                 RegistersTab tab, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      openPatient_(std::move(openPatient)),
      printing_(printing),
      tab_(tab),
      searchTimer_(new QTimer(this)) {
  setObjectName("registers.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The column must be set before the first redraw, which does nothing without it. Its parent
  // widget is kept for redraw to note and restore the reader's place.
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  // Single shot, and started again by each edit: the search runs once typing has paused for
  // kSearchDelayMs.
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(kSearchDelayMs);
  connect(searchTimer_, &QTimer::timeout, this, &RegistersScreen::search);
  reloadOn(&model_, &EngineRegistersModel::changed, this, &RegistersScreen::scheduleReload);
  // Draws before any list is read, so births_ must already point to a list here, even an empty
  // one: the figures and tabs read through it without a check.
  redraw();
  // The title and the first read wait for a turn of the loop, so the constructor has returned
  // before reload can draw or report a failure.
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Registers"));
    reload();
  });
}

// The timer is a child object and is deleted only after this body and the members are gone, so it
// is stopped first.
RegistersScreen::~RegistersScreen() { searchTimer_->stop(); }

bool RegistersScreen::allows(const char* key) const { return shell_.permissions().allows(key); }

std::function<void(RegistersLists)> RegistersScreen::startLoad() {
  // Beginning a load makes every earlier one out of date. If load 1 is still reading when load 2
  // begins, generation_ is 2, and load 1 delivers with mine at 1 and is dropped.
  const unsigned mine = ++generation_;
  ++reloads_;
  QPointer<RegistersScreen> self(this);
  return [self, mine](RegistersLists read) {
    // A load begun before a newer one never replaces what the newer one read.
    if (!self || mine != self->generation_) return;
    // The register moves to a list the births' rows share.
    self->births_ = std::make_shared<const std::vector<BirthEntry>>(std::move(read.births));
    // A moved-from vector has no promised content, so it is emptied before the rest is stored.
    // From here on the births are read from births_, not from lists_.
    read.births.clear();
    self->lists_ = std::move(read);
    self->loading_ = false;
    self->redraw();
  };
}

void RegistersScreen::reload() {
  // Taken before the reader is made, so an older read still under way is outdated even when this
  // reload fails at the next step.
  std::function<void(RegistersLists)> show = startLoad();
  std::function<RegistersLists(EngineDatabase&)> read;
  if (!guardedReload(this, [&] { read = model_.listsReader(); })) {
    // The failure state says why; no spinner waits under it for a read
    // that is not coming.
    loading_ = false;
    redraw();
    return;
  }
  if (!read) {
    // The database is closed: nothing to list.
    show(RegistersLists{});
    return;
  }
  // The lists of a busy hub take longer than a turn of the window's loop:
  // they are read off its thread, with the spinner (on the first load) or
  // the last lists on show meanwhile.
  const unsigned mine = generation_;
  QPointer<RegistersScreen> self(this);
  readInBackground<RegistersLists>(shell_.host(), this, std::move(read), std::move(show), [self, mine] {
    // A read that failed ends the spinner under the failure state.
    if (!self || mine != self->generation_ || !self->loading_) return;
    self->loading_ = false;
    self->redraw();
  });
}

// Folds a burst of change signals into one read: the first sets pending_ and queues the reload,
// and those that follow before it runs return at once.
void RegistersScreen::scheduleReload() {
  if (pending_) return;
  pending_ = true;
  QPointer<RegistersScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // Cleared before reload runs, so a change that arrives during it can queue another.
    self->pending_ = false;
    self->reload();
  });
}

// Reads nothing: the new tab is drawn from the lists already held.
void RegistersScreen::select(RegistersTab tab) {
  tab_ = tab;
  redraw();
}

// Makes the callback that a dialog gets. It may run when the screen is gone, hence the guarded
// pointer, and a dialog that recorded nothing causes neither message nor read.
std::function<void(bool)> RegistersScreen::after(const QString& message) {
  QPointer<RegistersScreen> self(this);
  return [self, message](bool recorded) {
    if (!self || !recorded) return;
    Snackbar::show(self, message);
    self->reload();
  };
}

void RegistersScreen::print(const std::string& id, bool birth) {
  if (!printing_) return;
  // The preview's closures hold the model and the id by value instead of this, so they do not
  // reach through the screen; the model itself must outlive them.
  PrintingModel* printing = printing_;
  if (birth) {
    showPrintPreview(this, *printing, [printing, id] { return printing->prepareBirthNotification(id); },
                     QString("The NPC notification of birth."));
  } else {
    showPrintPreview(this, *printing, [printing, id] { return printing->prepareDeathCertificate(id); },
                     QString("The medical certificate of cause of death."));
  }
}

// The text is kept in a member because a redraw builds a new search field and fills it from there.
// Starting a running timer restarts it, which is what puts the search off while typing goes on.
void RegistersScreen::find(const QString& text) {
  searchText_ = text;
  searchTimer_->start();
}

void RegistersScreen::search() {
  const std::string text = searchText_.toStdString();
  const unsigned mine = ++searchGeneration_;
  std::vector<PatientSummary> found;
  // Counted in code points after trimming, not in bytes: "é" takes two bytes in UTF-8 but is one
  // character and starts no search. A shorter text leaves found empty, so the earlier hits are
  // cleared.
  if (codePointCount(trimWhiteSpace(text)) >= 2) {
    ++searches_;
    std::optional<std::vector<PatientSummary>> read = guardedNow(this, [&] { return model_.findPatients(text); });
    // A failed read keeps the hits that were on show.
    if (!read) return;
    found = std::move(*read);
  }
  // If another search began while this one was reading, its number is now higher and this result
  // is dropped.
  if (mine != searchGeneration_) return;
  found_ = std::move(found);
  redraw();
}

// Builds the strip from the lists now held, so the counts agree with the rows drawn in the same
// pass.
QWidget* RegistersScreen::figures() {
  const RegistersFigures f = registersFigures(*births_, lists_.deaths, lists_.tasks, lists_.calendar, model_.today());
  auto* strip = new QWidget;
  strip->setObjectName("registers.figures");
  auto* layout = new FigureLayout(DepartmentWorklist::kFiguresInOneRowAbove, DepartmentWorklist::kFigureWidth, 12, strip);
  const auto card = [&](const QString& label, std::int64_t value, bool urgent, const char* key, Icon icon,
                        RegistersTab tab) {
    // The value and tab are parameters of the card lambda, so the press handler copies the tab. It
    // selects on a later turn, since the redraw clears this card while it would still be handling
    // the press; the timer's context object drops the call if the screen goes first.
    layout->addWidget(new FigureCard(label, QString::number(value), icon, figureTone(value, urgent),
                                         [this, tab] { QTimer::singleShot(0, this, [this, tab] { select(tab); }); },
                                         key));
  };
  card("Births not yet notified", f.birthsNotNotified, false, "registers.figure.births", Icon::of(Mark::people),
       RegistersTab::births);
  card("Deaths not yet certified", f.deathsNotCertified, false, "registers.figure.deaths", Icon::of(Mark::document),
       RegistersTab::deaths);
  card("Cases to notify", f.casesToNotify, true, "registers.figure.idsr", Icon::of(Mark::bell), RegistersTab::idsr);
  card("Returns overdue", f.returnsOverdue, false, "registers.figure.returns", Icon::of(Mark::calendar),
       RegistersTab::returns);
  return strip;
}

QWidget* RegistersScreen::tabs() {
  // The labels count whole lists, the figures only what is open: of 12 births with 3 not notified,
  // the tab says 12 and the card 3. The IDSR count is of tasks still waiting, not of cases
  // notified.
  auto* control = new SegmentedControl({
      {"births", QString("Births (%1)").arg(births_->size())},
      {"deaths", QString("Deaths (%1)").arg(lists_.deaths.size())},
      {"idsr", QString("IDSR (%1)").arg(lists_.tasks.size())},
      {"returns", "Returns"},
  });
  control->setObjectName("registers.tabs");
  // Set before the signal is connected, so this first choice cannot reach select and begin another
  // redraw.
  control->setValue(nameOf(tab_));
  connect(control, &SegmentedControl::changed, this, [this](const std::string& value) {
    const RegistersTab chosen = tabNamed(value);
    QTimer::singleShot(0, this, [this, chosen] { select(chosen); });
  });
  return atStart(control);
}

// Unparenting takes the panel off the page at once, while deleteLater leaves it alive until the
// current event is done. The view sits inside the panel, so both pointers are cleared together.
void RegistersScreen::dropBirthsPanel() {
  if (!birthsPanel_) return;
  birthsPanel_->setParent(nullptr);
  birthsPanel_->deleteLater();
  birthsPanel_ = nullptr;
  birthsView_ = nullptr;
}

// Gives a throwaway panel while there are no births, the kept panel with its list replaced when
// there is one, and otherwise builds and keeps a new one. Only the kept panel is recorded in
// birthsPanel_, which is what redraw spares from clearing.
QWidget* RegistersScreen::birthsPanel() {
  if (births_->empty()) {
    dropBirthsPanel();
    return new Panel("Birth register", muted("No delivery recorded on this machine.", "registers.births.none"), nullptr,
                     Icon::of(Mark::people));
  }
  if (birthsView_) {
    // The permission is passed again with the list, so a change in rights reaches rows that
    // already exist.
    birthsView_->setBirths(births_, allows("registers.birth.record"));
    return birthsPanel_;
  }
  auto* view = new BirthRowsView(births_, allows("registers.birth.record"));
  connect(view, &BirthRowsView::acted, this, [this, view](int row, BirthAction action) {
    const BirthRow& r = view->rows()->row(row);
    const auto entry = std::find_if(births_->begin(), births_->end(), [&](const BirthEntry& e) {
      // Babies of one delivery share its id, so the index is needed to tell twins apart.
      return e.delivery.deliveryId == r.deliveryId && e.babyIndex == r.babyIndex;
    });
    // A row whose birth is no longer in the list does nothing.
    if (entry == births_->end()) return;
    // Acted on after the event: what follows may rebuild the list.
    const BirthEntry e = *entry;
    QTimer::singleShot(0, this, [this, e, action] { actOnBirth(e, action); });
  });
  birthsView_ = view;
  birthsPanel_ = new Panel("Birth register", view, nullptr, Icon::of(Mark::people));
  return birthsPanel_;
}

void RegistersScreen::actOnBirth(const BirthEntry& e, BirthAction action) {
  switch (action) {
    case BirthAction::notify:
      showNotifyBirthDialog(this, e, model_, after("The birth's notification is recorded."));
      break;
    case BirthAction::certificate:
      // back() on an empty list is undefined, so a birth without a notification stops here;
      // printing tests the same below.
      if (e.notifications.empty()) return;
      showBirthCertificateDialog(this, model_, e.notifications.back(),
                                                    after("The certificate is recorded."));
      break;
    case BirthAction::print:
      if (!e.notifications.empty()) print(e.notifications.back().notificationId, true);
      break;
    case BirthAction::open:
      // Both are optional: the baby may have no patient record, and the screen may have been given
      // no way to open one.
      if (e.babyPatientId && openPatient_) openPatient_(*e.babyPatientId);
      break;
  }
}

// Gives the register panel alone, or with a second panel for deaths outside a ward when the user
// may certify.
std::vector<QWidget*> RegistersScreen::deathsPanels() {
  std::vector<QWidget*> rows;
  if (lists_.deaths.empty()) rows.push_back(muted("No death recorded on this machine.", "registers.deaths.none"));
  const bool certifier = allows("registers.death.certify");
  for (const DeathEntry& e : lists_.deaths) {
    const auto [row, texts, trailing] = recordLine({});
    auto* title = new QWidget;
    auto* titleLine = new QHBoxLayout(title);
    titleLine->setContentsMargins(0, 0, 0, 0);
    titleLine->setSpacing(8);
    titleLine->addWidget(wrappedText(qs(e.patientName), "registers.death.name", kTitle));
    if (e.hospitalNumber) titleLine->addWidget(new HospitalNumber(*e.hospitalNumber, 11, 600));
    titleLine->addStretch(1);
    texts->addWidget(title);
    texts->addWidget(wrappedText(qs(deathSubtitle(e, lists_.staffNames)), "registers.death.subtitle", subtitleStyle()));
    // One thing ends each row: the print button once a certificate exists, the Certify button for
    // those who may, and otherwise a pill that only states the lack.
    if (e.certificate) {
      QPushButton* b = printerButton("Print the certificate", qs("registers.printDeath." + e.patientId));
      const std::string id = e.certificate->certificateId;
      connect(b, &QPushButton::clicked, this, [this, id] { print(id, false); });
      trailing->addWidget(b);
    } else if (certifier) {
      QPushButton* b = button(ButtonKind::tonal, "Certify", qs("registers.certify." + e.patientId));
      // The entry is captured by copy. A reload replaces lists_, and a reference into it would
      // dangle by the time the button is pressed.
      connect(b, &QPushButton::clicked, this, [this, e] {
        showCertifyDeathDialog(this, model_, e.patientId, e.patientName, e.sex, e.admission,
                                                  e.diedAt, after(kCertified));
      });
      trailing->addWidget(b);
    } else {
      trailing->addWidget(new Pill("Not certified", status::amber));
    }
    const std::string id = e.patientId;
    rows.push_back(pressableRow(qs("registers.death." + id), row, [this, id] {
      if (openPatient_) openPatient_(id);
    }));
  }
  std::vector<QWidget*> panels{new Panel("Death register", stackedLines(rows), nullptr, Icon::of(Mark::document))};
  if (!certifier) return panels;

  std::vector<QWidget*> outside{
      muted("In the emergency room, or brought in dead: find the patient to certify the cause.")};
  // Built anew at each redraw from the kept text, so what was typed survives the arrival of
  // results.
  auto* field = new QLineEdit(searchText_);
  field->setObjectName("registers.deathSearch");
  field->setPlaceholderText("Name, hospital number or phone");
  field->addAction(coloured(Icon::of(Mark::search), qColour(status::slate), 16), QLineEdit::LeadingPosition);
  // textEdited is sent for the user's edits only, not for text set by code, so filling the field
  // starts no search.
  connect(field, &QLineEdit::textEdited, this, &RegistersScreen::find);
  outside.push_back(field);
  // At most kFoundShown hits are shown, in the order the model returned them.
  for (std::size_t i = 0; i < found_.size() && i < kFoundShown; ++i) {
    const PatientSummary p = found_[i];
    const auto [row, texts, trailing] = recordLine({});
    texts->addWidget(wrappedText(qs(p.surname + ", " + p.otherNames), "registers.found.name", kTitle));
    texts->addWidget(wrappedText(qs(p.hospitalNumber), "registers.found.number", subtitleStyle()));
    // A death already certified says so before the doctor fills in a certificate
    // the service would refuse.
    const bool certified = std::any_of(lists_.deaths.begin(), lists_.deaths.end(), [&p](const DeathEntry& e) {
      // Being in the register is not enough: a listed death without a certificate still counts as
      // open, and pressing its hit opens the dialog.
      return e.patientId == p.patientId && e.certificate.has_value();
    });
    if (certified) trailing->addWidget(new Pill("Certified", status::green));
    // Whether the death is certified is worked out when the row is drawn and captured with it; a
    // reload draws the rows again with a fresh answer.
    outside.push_back(pressableRow(qs("registers.deathFound." + p.patientId), row, [this, p, certified] {
      if (certified) {
        Snackbar::show(this, "This patient's death is already certified.");
        return;
      }
      // No admission and no time of death are passed for a found patient, whereas a row of the
      // register above passes those of its entry.
      showCertifyDeathDialog(this, model_, p.patientId, p.fullName(), p.sex, std::nullopt,
                                                std::nullopt, after(kCertified));
    }));
  }
  panels.push_back(new Panel("A death outside a ward", stackedLines(outside), nullptr, Icon::text("\u271A")));
  return panels;
}

std::vector<QWidget*> RegistersScreen::idsrPanels() {
  std::vector<QWidget*> rows;
  if (lists_.tasks.empty()) rows.push_back(muted("No notifiable diagnosis waits to be notified.", "registers.idsr.none"));
  const bool notifier = allows("registers.idsr.notify");
  for (const IdsrTask& t : lists_.tasks) {
    // One patient may have several diagnoses waiting, so the condition's code joins the patient id
    // to keep the row and button keys apart.
    const std::string suffix = t.patientId + "." + t.condition.code;
    const auto [row, texts, trailing] = recordLine(qs("registers.task." + suffix));
    auto* head = new QWidget;
    auto* headLine = new QHBoxLayout(head);
    headLine->setContentsMargins(0, 0, 0, 0);
    headLine->setSpacing(6);
    headLine->addWidget(iconLabel(Icon::of(Mark::errorOutline), qColour(status::red), 16));
    headLine->addWidget(wrappedText(qs(t.condition.name + " · " + t.patientName), "registers.task.title", kTitle), 1);
    texts->addWidget(head);
    texts->addWidget(wrappedText(qs(taskSubtitle(t)), "registers.task.subtitle", subtitleStyle()));
    if (notifier) {
      QPushButton* aside = button(ButtonKind::text, "Set aside", qs("registers.aside." + suffix));
      connect(aside, &QPushButton::clicked, this, [this, t] {
        showSetAsideDialog(this, model_, t, after("Set aside with the reason."));
      });
      trailing->addWidget(aside);
      QPushButton* notified = button(ButtonKind::filled, "Notified", qs("registers.notifyCase." + suffix));
      connect(notified, &QPushButton::clicked, this, [this, t] {
        // The task is copied into the handler, but the officer is read from lists_ at the press,
        // so it is the one of the latest load.
        showNotifyCaseDialog(this, model_, lists_.officer, t, after("The case is notified."));
      });
      trailing->addWidget(notified);
    } else {
      trailing->addWidget(new Pill("To notify", status::red));
    }
    rows.push_back(row);
  }
  // Stays null when no officer is known, and the panel is then given no such line.
  QLabel* officer = nullptr;
  if (lists_.officer) officer = wrappedText(qs("To " + *lists_.officer), "registers.officer", subtitleStyle());
  std::vector<QWidget*> lines;
  if (lists_.cases.empty()) lines.push_back(muted("No case notified on this machine.", "registers.cases.none"));
  // Only the first kCasesShown are listed, so which cases appear depends on the order in which the
  // lists were read.
  for (std::size_t i = 0; i < lists_.cases.size() && i < kCasesShown; ++i) {
    lines.push_back(wrappedText(qs(caseLine(lists_.cases[i], lists_.staffNames)), "registers.case", subtitleStyle()));
  }
  return {new Panel("To notify", stackedLines(rows), officer, Icon::of(Mark::bell)),
          new Panel("Cases notified", stackedLines(lines, 6), nullptr, Icon::of(Mark::checkCircle))};
}

QWidget* RegistersScreen::returnsPanel() {
  // The note is always the first row, so the panel has text even with an empty calendar.
  std::vector<QWidget*> rows{muted("Each return is produced in Reports: the IDSR weekly summary and the NHMIS monthly "
                                   "summary. Mark it submitted once it is sent.",
                                   "registers.returns.note")};
  // Read once, so every row is judged against the same day even if midnight passes while they are
  // built.
  const std::string today = model_.today();
  const bool submitter = allows("registers.submit");
  for (const StatutoryReturn& r : lists_.calendar) {
    const std::string suffix = r.report + "." + r.period;
    const auto [row, texts, trailing] = recordLine(qs("registers.return." + suffix));
    texts->addWidget(wrappedText(qs(returnTitle(r)), "registers.return.title", kTitle));
    texts->addWidget(wrappedText(qs(returnSubtitle(r)), "registers.return.subtitle", subtitleStyle()));
    const ReturnState state = returnState(r, today);
    trailing->addWidget(new Pill(qs(state.pill), state.tone));
    // The state says whether the return can still be marked and the permission whether this user
    // may; without either, only the pill shows.
    if (state.mayMark && submitter) {
      QPushButton* b = button(ButtonKind::text, "Mark submitted", qs("registers.submit." + suffix));
      connect(b, &QPushButton::clicked, this, [this, r] {
        showSubmitReturnDialog(this, r, model_, after("Marked submitted."));
      });
      trailing->addWidget(b);
    }
    rows.push_back(row);
  }
  return new Panel("Returns", stackedLines(rows), nullptr, Icon::of(Mark::calendar));
}

void RegistersScreen::redraw() {
  if (!column_) return;
  // Notes the place before anything is cleared; it is restored as the last step, once the new
  // content is in the layout.
  const KeptPlace place(page_);
  if (birthsPanel_) {
    // Kept out of the clearing, hidden until a births tab shows it again.
    column_->removeWidget(birthsPanel_);
    birthsPanel_->hide();
  }
  clearLayout(column_);
  // Tested before anything of the registers is drawn. The births panel is dropped, not just
  // hidden, so its rows do not stay behind a refusal.
  if (!allows("registers.view")) {
    dropBirthsPanel();
    column_->addWidget(new PermissionRefused("registers.view", shell_.permissions(), "open the registers."));
    column_->addStretch(1);
    return;
  }
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "registers.refresh", Icon::text("\u21BB"));
  // Put off by a turn because reload can redraw straight away, when it fails or finds the database
  // closed, and that clears this button.
  connect(refresh, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &RegistersScreen::reload); });
  column_->addWidget(new ScreenHeader(
      "Registers",
      "Births and deaths for the registrar, notifiable diseases for the surveillance officer, and the returns due.",
      {refresh}));
  column_->addWidget(new StalenessBanner(shell_.host().staleness()));
  column_->addWidget(figures());
  column_->addWidget(tabs());
  // Only the body gives way to the spinner: the figures and tabs above it are drawn from the lists
  // held so far, so the tab can be changed while a read goes on.
  if (loading_) {
    column_->addWidget(progressIndicator("registers.loading"));
  } else {
    switch (tab_) {
      case RegistersTab::births: {
        QWidget* panel = birthsPanel();
        column_->addWidget(panel);
        // Undoes the hide at the top of redraw; without it a kept panel would be in the layout but
        // unseen.
        panel->show();
        break;
      }
      case RegistersTab::deaths:
        for (QWidget* p : deathsPanels()) column_->addWidget(p);
        break;
      case RegistersTab::idsr:
        for (QWidget* p : idsrPanels()) column_->addWidget(p);
        break;
      case RegistersTab::returns:
        column_->addWidget(returnsPanel());
        break;
    }
  }
  column_->addStretch(1);
  place.restore();
}

}  // namespace morvanta::registers
