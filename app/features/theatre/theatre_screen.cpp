/*
 * Builds the theatre page from state held in TheatreScreen: reload() reads the model into local
 * values, stores them together and lets redrawIfChanged() decide between a full rebuild and a new
 * banner. Widgets are thrown away and rebuilt rather than updated, so handlers that lead to a
 * rebuild are deferred or hold copies and QPointers instead of bare pointers. A picked row goes
 * through select() to a CasePanel, which works on its own copy of the case. The panel's dialogs
 * report back through after(), which shows a sentence and reloads. Model calls may let other work
 * in before they return, so code after them checks that the widget still exists and that its
 * answer is still the current one.
 */
#include "features/theatre/theatre_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/effective_permissions.h"
#include "core/format.h"
#include "features/printing/print_preview.h"
#include "features/printing/printing_model.h"
#include "features/shell/engine_shell_model.h"
#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_dialogs.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/department_worklist.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline theatre {
namespace {

constexpr Argb kCarriedCard = colour::amberWash;

// An empty style leaves the label without a style sheet of its own, so callers may pass nothing or
// a null string for plain text.
QLabel* caseText(const std::string& text, const char* key = nullptr, const QString& style = {}) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

// Adding the widgets to the layout makes the box their parent, so the caller hands over ownership
// of each one. An empty vector gives an empty box, which is why the callers put a placeholder line
// in first.
QWidget* linesOf(const std::vector<QWidget*>& lines) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  for (QWidget* w : lines) column->addWidget(w);
  return box;
}

// A row of the list that selects its case when pressed.
class CaseRow : public QFrame {
 public:
  // The selected look is fixed at construction: there is no setter, and a change of selection
  // shows because redraw() builds new rows. The QFrame selector also matches the labels inside the
  // row, since QLabel derives from QFrame.
  CaseRow(std::function<void()> pressed, bool selected) : pressed_(std::move(pressed)) {
    setCursor(Qt::PointingHandCursor);
    setProperty("selected", selected);
    setStyleSheet(QString("QFrame { border: none; border-radius: 8px; background: %1; }")
                      .arg(selected ? hexOf(colour::blueWash) : "transparent"));
  }

 protected:
  // Acts on release, not press, so dragging off the row before letting go cancels the choice.
  // Other mouse buttons and an empty callback do nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && pressed_) pressed_();
  }

 private:
  std::function<void()> pressed_;
};

}  // namespace

// The pill comes back without a parent; whoever places it in a panel or layout takes it over.
Pill* statusPill(const std::string& status) {
  const PillLook look = statusLook(status);
  return new Pill(qs(look.text), look.colour);
}

// --- CasePanel ---

CasePanel::CasePanel(CaseItem item, EngineTheatreModel& model, const EffectivePermissions& permissions,
                     std::map<std::string, std::string> drugNames, std::map<std::string, std::string> staffNames,
                     std::function<void(const std::string&)> openPatient, After after,
                     std::function<void(const CaseItem&)> print, QWidget* dialogHost, QWidget* parent)
    : QWidget(parent),
      item_(std::move(item)),
      model_(model),
      drugNames_(std::move(drugNames)),
      staffNames_(std::move(staffNames)),
      openPatient_(std::move(openPatient)),
      after_(std::move(after)),
      print_(std::move(print)),
      dialogHost_(dialogHost ? dialogHost : this),
      offers_(caseOffers(item_, permissions.allows("theatre.book"), permissions.allows("theatre.note.write"),
                         permissions.allows("theatre.nursing.record"))) {
  // Members are initialised in the order they are declared, item_ first and offers_ last, so the
  // offers are worked out from the stored case and not from the moved-from parameter. Moving
  // offers_ above item_ in the class would break that. The sections below read offers_ once while
  // they are built, so a change of permission or status needs a new panel.
  setObjectName(qs("theatre.detail." + item_.theatreCase.caseId));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  column->addWidget(caseSection());
  column->addWidget(checklistSection());
  column->addWidget(anaesthesiaSection());
  column->addWidget(consumablesSection());
  column->addWidget(noteSection());
  column->addWidget(recoverySection());
}

// The returned function holds a copy of after_ and the sentence, never the panel itself, so a
// dialog can still answer when a reload has replaced the panel that opened it. Success and failure
// are both passed on; TheatreScreen::after() drops the failures.
std::function<void(bool)> CasePanel::answered(const QString& sentence) {
  return [after = after_, sentence](bool did) {
    if (after) after(did, sentence);
  };
}

// Starts the case without a dialog. The id and the model pointer are taken into locals so that the
// call does not reach through the panel, which may be gone when it returns. The result has three
// shapes: an error is shown and nothing reloads, a value goes to after_, and an empty outcome,
// used when guardedNow gives no result, ends silently here.
void CasePanel::start() {
  const std::string id = item_.theatreCase.caseId;
  EngineTheatreModel* model = &model_;
  QPointer<CasePanel> self(this);
  const TheatreOutcome<EventEnvelope> out =
      guardedNow(this, [&] { return runTheatre([&] { return model->start(id); }); })
          .value_or(TheatreOutcome<EventEnvelope>{});
  // This test has to come before any use of this or after_, both of which belong to a panel that
  // may have been deleted during the call.
  if (!self) return;
  if (out.error) {
    Snackbar::show(this, qs(out.error->message));
    return;
  }
  if (out.value && after_) after_(true, "In theatre.");
}

QWidget* CasePanel::caseSection() {
  const TheatreCase& c = item_.theatreCase;
  std::vector<QWidget*> lines;

  auto* patient = new QPushButton;
  patient->setObjectName("theatre.patient");
  patient->setFlat(true);
  patient->setCursor(Qt::PointingHandCursor);
  patient->setStyleSheet("QPushButton { border: none; text-align: left; padding: 0; }");
  auto* who = new QHBoxLayout(patient);
  who->setContentsMargins(0, 0, 0, 0);
  who->setSpacing(8);
  QLabel* name = plainLabel(qs(item_.patientName));
  name->setStyleSheet("font-weight: 700;");
  who->addWidget(name);
  if (item_.hospitalNumber) who->addWidget(new HospitalNumber(*item_.hospitalNumber, 12, 600));
  who->addStretch(1);
  // A push button takes its size hint from its own text and icon, not from a layout placed inside
  // it. This one has no text, so the height is set from the name label: a label hint of 20 gives a
  // minimum of 24. Without it the name could be cut off.
  patient->setMinimumHeight(name->sizeHint().height() + 4);
  const std::string patientId = c.patientId;
  connect(patient, &QPushButton::clicked, this, [this, patientId] {
    if (openPatient_) openPatient_(patientId);
  });
  lines.push_back(patient);
  lines.push_back(caseText(caseWhereLine(item_), "theatre.where"));
  lines.push_back(caseText(caseWhoLine(item_), "theatre.who"));
  if (const std::optional<std::string> consents = consentLine(c)) lines.push_back(caseText(*consents, "theatre.consents"));
  if (c.note) lines.push_back(caseText(*c.note, "theatre.note.text", "font-style: italic;"));
  lines.push_back(caseText(packageLine(item_), "theatre.package"));
  if (c.status == "cancelled") {
    lines.push_back(caseText("Cancelled: " + c.cancelReason.value_or("no reason given"), "theatre.cancelled",
                             "color: " + hexOf(status::red) + ";"));
  }

  auto* actions = new QWidget;
  auto* flow = new FlowLayout(actions, 8);
  flow->setContentsMargins(0, 4, 0, 0);
  if (offers_.start) {
    QPushButton* b = button(ButtonKind::filled, "In theatre", "theatre.start", Icon::text("\u25B6"));
    connect(b, &QPushButton::clicked, this, [this] { start(); });
    flow->addWidget(b);
  }
  if (offers_.move) {
    QPushButton* b = button(ButtonKind::outlined, "Move", "theatre.reschedule");
    connect(b, &QPushButton::clicked, this, [this] {
      showRescheduleDialog(dialogHost_, item_, model_, answered("The operation is moved."));
    });
    flow->addWidget(b);
  }
  if (offers_.cancel) {
    QPushButton* b = button(ButtonKind::outlined, "Cancel", "theatre.cancel");
    connect(b, &QPushButton::clicked, this, [this] {
      // The answer has three values: none means nothing was cancelled and the page stays as it is,
      // true means the package charge went too, and false means the operation is cancelled but the
      // charge stays. Testing chargeWent alone asks whether there is an answer; the charge itself
      // is *chargeWent. As in answered(), after_ is copied so the panel may go away meanwhile.
      showCancelOperationDialog(dialogHost_, item_, model_, [after = after_](std::optional<bool> chargeWent) {
        if (!chargeWent || !after) return;
        after(true, *chargeWent ? "The operation and its package charge are cancelled."
                                : "The operation is cancelled. The package stays on the bill for the cashier.");
      });
    });
    flow->addWidget(b);
  }
  if (offers_.print) {
    QPushButton* b = button(ButtonKind::outlined, "Print the note", "theatre.print", Icon::of(Mark::printer));
    connect(b, &QPushButton::clicked, this, [this] {
      if (print_) print_(item_);
    });
    flow->addWidget(b);
  }
  // The actions box has no parent until linesOf() adopts it, so when no action is offered it must
  // be deleted here or it would leak. Adding it empty would leave a needless gap under the lines.
  if (!flow->isEmpty()) lines.push_back(actions);
  else delete actions;

  auto* p = new Panel(qs(c.procedureName), linesOf(lines), statusPill(c.status), Icon::text("\u271A"));
  p->setObjectName("theatre.section.case");
  return p;
}

QWidget* CasePanel::checklistSection() {
  auto* chips = new QWidget;
  auto* flow = new FlowLayout(chips, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const auto& [stage, label] : checklistStages()) {
    const bool complete = item_.complete(stage);
    const bool held = item_.checklists.contains(stage);
    // Three states are told apart: a complete stage gets the check mark, a stage with an entry
    // that is not complete gets the clock, and a stage with no entry gets the open circle.
    // Complete is tested first because a complete stage may well have an entry too.
    const Icon mark = complete ? Icon::of(Mark::checkCircle) : held ? Icon::of(Mark::clock) : Icon::text("\u25CB");
    QPushButton* chip = button(ButtonKind::outlined, qs(label), qs("theatre.stage." + stage), mark);
    chip->setProperty("complete", complete);
    if (complete) chip->setIcon(coloured(mark, qColour(status::green), 16));
    // Unlike the buttons of the other sections, which are left out when not offered, the chips
    // stay and are only disabled, because they also show how far each stage has come.
    chip->setEnabled(offers_.checklists);
    const std::string code = stage;
    const QString sentence = qs(label + " recorded.");
    connect(chip, &QPushButton::clicked, this, [this, code, sentence] {
      showChecklistDialog(dialogHost_, item_, model_, code, answered(sentence));
    });
    flow->addWidget(chip);
  }
  auto* p = new Panel("Checklists", chips, nullptr, Icon::of(Mark::checkCircle));
  p->setObjectName("theatre.section.checklists");
  return p;
}

QWidget* CasePanel::anaesthesiaSection() {
  std::vector<QWidget*> lines;
  if (item_.anaesthesiaRecords.empty()) lines.push_back(caseText("No anaesthesia record yet.", "theatre.anaesthesia.none"));
  for (const AnaesthesiaRecord& r : item_.anaesthesiaRecords) lines.push_back(caseText(anaesthesiaLine(r, staffNames_)));
  // Stays null when recording is not offered, and the panel is then given no action. The
  // consumables, note and recovery sections follow the same pattern.
  QPushButton* record = nullptr;
  if (offers_.anaesthesia) {
    record = button(ButtonKind::text, "Record", "theatre.anaesthesia");
    connect(record, &QPushButton::clicked, this, [this] {
      showAnaesthesiaDialog(dialogHost_, item_, model_, answered("The anaesthesia record is kept."));
    });
  }
  auto* p = new Panel("Anaesthesia", linesOf(lines), record, Icon::text("\u2661"));
  p->setObjectName("theatre.section.anaesthesia");
  return p;
}

QWidget* CasePanel::consumablesSection() {
  std::vector<QWidget*> lines;
  const std::vector<std::string> used = consumableLines(item_, drugNames_);
  if (used.empty()) lines.push_back(caseText("Nothing recorded yet.", "theatre.use.none"));
  for (const std::string& l : used) lines.push_back(caseText(l));
  QPushButton* record = nullptr;
  if (offers_.use) {
    record = button(ButtonKind::text, "Record use", "theatre.use");
    connect(record, &QPushButton::clicked, this, [this] {
      showConsumablesDialog(dialogHost_, item_, model_, answered("Recorded off the theatre store."));
    });
  }
  auto* p = new Panel("Consumables and implants", linesOf(lines), record, Icon::text("\u25A6"));
  p->setObjectName("theatre.section.consumables");
  return p;
}

QWidget* CasePanel::noteSection() {
  std::vector<QWidget*> lines;
  if (!item_.operationNote) {
    lines.push_back(caseText("Not written yet.", "theatre.note.none"));
  } else {
    const std::vector<std::string> note = noteLines(*item_.operationNote, staffNames_);
    // The first line is set bold as a heading. The null given for the others becomes an empty
    // QString, which caseText() takes as no style.
    for (std::size_t i = 0; i < note.size(); ++i) lines.push_back(caseText(note[i], nullptr, i == 0 ? "font-weight: 700;" : nullptr));
  }
  QPushButton* write = nullptr;
  if (offers_.note) {
    write = button(ButtonKind::tonal, "Write the note", "theatre.note");
    connect(write, &QPushButton::clicked, this, [this] {
      showOperationNoteDialog(
          dialogHost_, item_, model_,
          [after = after_, names = drugNames_](bool signedNote, std::vector<UnchargedDrug> uncharged) {
            if (after) after(signedNote, qs(signedSentence(uncharged, names)));
          });
    });
  }
  auto* p = new Panel("Operation note", linesOf(lines), write, Icon::of(Mark::document));
  p->setObjectName("theatre.section.note");
  return p;
}

QWidget* CasePanel::recoverySection() {
  QLabel* body = item_.recovery ? caseText(recoveryLine(*item_.recovery), "theatre.recovery.line")
                                : caseText("Not in recovery yet.", "theatre.recovery.none");
  QPushButton* record = nullptr;
  if (offers_.recovery) {
    record = button(ButtonKind::text, "Record", "theatre.recovery");
    connect(record, &QPushButton::clicked, this, [this] {
      showRecoveryDialog(dialogHost_, item_, model_, answered("Recovery recorded."));
    });
  }
  auto* p = new Panel("Recovery", body, record, Icon::text("\u2617"));
  p->setObjectName("theatre.section.recovery");
  return p;
}

// --- TheatreScreen ---

TheatreScreen::TheatreScreen(EngineShellModel& shell, EngineTheatreModel& model,
                             std::function<void(const std::string&)> openPatient, PrintingModel* printing,
                             QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), openPatient_(std::move(openPatient)), printing_(printing) {
  setObjectName("theatre.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  // The widget that carries the column is what KeptPlace is given to hold the reader's place
  // across a rebuild. Both column_ and page_ must be set before the first redraw().
  page_ = column_->parentWidget();
  reloadOn(&model_, &EngineTheatreModel::changed, this, &TheatreScreen::reload);
  // loading_ is still true here, so this draws the header, the banner and a progress indicator, or
  // the refusal, without the day's cases.
  redraw();
  // The first read in a turn of its own, once the frame is on screen.
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Theatre"));
    reload();
  });
}

bool TheatreScreen::allows(const char* key) const { return shell_.permissions().allows(key); }

// Filters the cases already read, so a change of theatre needs no new read. With no filter every
// case of the day is returned; the carried-over cases are not part of it.
std::vector<CaseItem> TheatreScreen::shown() const {
  std::vector<CaseItem> out;
  for (const CaseItem& c : cases_) {
    if (!filter_ || c.theatreCase.theatreId == *filter_) out.push_back(c);
  }
  return out;
}

void TheatreScreen::reload() {
  guardedReload(this, [&] {
    // Each reload takes the next number and compares it after its reads. If reload 4 is still
    // reading when reload 5 starts, generation_ is 5 by the time 4 gets to the comparison, and 4
    // drops what it read instead of writing older data over newer.
    const unsigned mine = ++generation_;
    ++reloads_;
    QPointer<TheatreScreen> self(this);
    // The day is filled in once, on the first read. After that it changes only through shift(), so
    // a page left open past midnight keeps the day it was showing.
    if (day_.empty()) day_ = model_.today();
    // Everything is read into locals before any member is touched. A read that throws half way, or
    // a reload that has been overtaken, therefore leaves the members a matching set.
    std::vector<CaseItem> cases = model_.list(day_);
    std::vector<CaseItem> carried = model_.carriedOver();
    std::vector<CatalogTheatre> theatres = model_.theatres();
    std::map<std::string, std::string> drugs = model_.drugNames();
    std::map<std::string, std::string> staff = model_.staffNames();
    std::optional<CaseItem> picked;
    // If the model no longer returns the case, picked is empty and the panel disappears, while
    // selectedId_ is kept and asked for again on the next reload.
    if (selectedId_) picked = model_.caseItem(*selectedId_);
    // self is tested first, because generation_ is a member and may not be read once the screen is
    // gone.
    if (!self || mine != generation_) return;
    cases_ = std::move(cases);
    carried_ = std::move(carried);
    theatres_ = std::move(theatres);
    drugNames_ = std::move(drugs);
    staffNames_ = std::move(staff);
    selected_ = std::move(picked);
    // Nothing sets this back to true, so later reloads leave the old page standing until the new
    // data is in, and the progress indicator belongs to the first read alone.
    loading_ = false;
    redrawIfChanged();
  });
}

void TheatreScreen::shift(int days) {
  // Before the first read day_ is empty, so the move counts from today: shift(-1) then asks for
  // yesterday. As day_ is now set, reload() does not replace it with today.
  day_ = shiftDay(day_.empty() ? model_.today() : day_, days);
  reload();
}

// Draws twice: at once, so that the row is marked as picked, and again when the case has been
// read, for the panel. In between, selected_ still holds the case picked before.
void TheatreScreen::select(const std::string& caseId) {
  selectedId_ = caseId;
  redraw();
  QPointer<TheatreScreen> self(this);
  const unsigned mine = generation_;
  // The outer optional tells whether the guarded call gave a result, the inner one whether the
  // case was found. No result leaves selected_ alone; a result without a case clears it and so
  // closes the panel.
  const std::optional<std::optional<CaseItem>> picked = guardedNow(this, [&] { return model_.caseItem(caseId); });
  if (!picked) return;
  // A reload begun since the snapshot also reads selectedId_, which was set before it, so its
  // answer is the newer one and this one is dropped. The last test covers another row having been
  // picked during the read.
  if (!self || mine != generation_ || selectedId_ != caseId) return;
  selected_ = *picked;
  redraw();
}

void TheatreScreen::setFilter(const std::optional<std::string>& theatreId) {
  filter_ = theatreId;
  redraw();
}

// Does nothing when the screen was built without a printing model. The preparing function holds
// the model pointer and the id rather than the screen or the item, so the case may be replaced
// while the preview is open.
void TheatreScreen::print(const CaseItem& item) {
  if (!printing_) return;
  PrintingModel* printing = printing_;
  const std::string id = item.theatreCase.caseId;
  showPrintPreview(this, *printing, [printing, id] { return printing->prepareOperationNote(id); },
                   QString("The operation note."));
}

void TheatreScreen::after(bool succeeded, const QString& sentence) {
  if (!succeeded) return;
  Snackbar::show(this, sentence);
  reload();
}

void TheatreScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = event->size().width();
  // The layout changes at 1100 + 48 = 1148: a width of 1148 is stacked and 1149 is side by side.
  // Going from 1200 to 1300 redraws nothing, 1200 to 1148 does. width_ starts at 0, so a first
  // size above the limit counts as a crossing. drawnNow() and redraw() use the same limit, and the
  // three must be changed together.
  const bool crossed = (width > kSideBySideAbove + 48) != (width_ > kSideBySideAbove + 48);
  width_ = width;
  // The frame shown before the first read is the same at every width.
  if (crossed && !loading_) redraw();
}

// Must hold everything the page is drawn from apart from the banner. A value that redraw() uses
// but this leaves out would change without the page following. today is included because the day's
// label is worded against it, so the page is redrawn when the date turns even if the cases are the
// same.
TheatreScreen::Drawn TheatreScreen::drawnNow() const {
  const EffectivePermissions permissions = shell_.permissions();
  return Drawn{.book = permissions.allows("theatre.book"),
               .note = permissions.allows("theatre.note.write"),
               .nursing = permissions.allows("theatre.nursing.record"),
               .loading = loading_,
               .sideBySide = width() > kSideBySideAbove + 48,
               .day = day_,
               .today = model_.today(),
               .filter = filter_,
               .selectedId = selectedId_,
               .cases = cases_,
               .carried = carried_,
               .theatres = theatres_,
               .selected = selected_,
               .drugNames = drugNames_,
               .staffNames = staffNames_};
}

void TheatreScreen::redrawIfChanged() {
  // The order matters: drawn_ must be known to hold a value before it is dereferenced. It is empty
  // before the first drawing and while the refusal is shown, and losing the right to view forces a
  // redraw even when the data is equal.
  if (!column_ || !drawn_ || !allows("theatre.list.view") || !(*drawn_ == drawnNow())) {
    redraw();
    return;
  }
  const KeptPlace place(page_);
  // Built without a parent just to compare what it would show. When that equals the banner in
  // place, the new one is deleted and the page is not touched. The cast holds because redraw()
  // puts a StalenessBanner in banner_ whenever it sets drawn_.
  auto* banner = new StalenessBanner(shell_.host().staleness(), false);
  if (static_cast<const StalenessBanner*>(banner_)->presentation() == banner->presentation()) {
    delete banner;
    return;
  }
  replaceSlot(column_, banner_, banner, column_->indexOf(banner_));
  place.restore();
}

void TheatreScreen::redraw() {
  if (!column_) return;
  // The place is noted before the column is cleared and restored once the new widgets are in;
  // taken any later, there would be nothing left to measure.
  const KeptPlace place(page_);
  clearLayout(column_);
  // The cleared column held the old banner, so the pointer is dropped with it. With drawn_ empty
  // as well, the refusal path below leaves a state that makes the next redrawIfChanged() draw in
  // full.
  drawn_.reset();
  banner_ = nullptr;
  const EffectivePermissions permissions = shell_.permissions();
  if (!permissions.allows("theatre.list.view")) {
    column_->addWidget(new PermissionRefused("theatre.list.view", permissions, "open the theatre list."));
    column_->addStretch(1);
    return;
  }
  drawn_ = drawnNow();
  const std::vector<CaseItem> cases = shown();
  column_->addWidget(header());
  banner_ = new StalenessBanner(shell_.host().staleness(), false);
  column_->addWidget(banner_);
  if (loading_) {
    // The day's figures and its theatres come with the first read.
    column_->addWidget(progressIndicator("theatre.progress"));
    column_->addStretch(1);
    place.restore();
    return;
  }
  column_->addWidget(figures(cases));
  column_->addWidget(dayBar());
  QWidget* area = list(cases);
  QWidget* panel = nullptr;
  if (selected_) {
    // The callbacks can be called from a dialog after this panel has been replaced, so they go to
    // the screen through a QPointer and do nothing once it is gone. The screen is also passed as
    // the host of the dialogs.
    QPointer<TheatreScreen> self(this);
    panel = new CasePanel(
        *selected_, model_, permissions, drugNames_, staffNames_, openPatient_,
        [self](bool did, const QString& sentence) {
          if (self) self->after(did, sentence);
        },
        [self](const CaseItem& item) {
          if (self) self->print(item);
        },
        this);
  }
  if (panel && width() > kSideBySideAbove + 48) {
    auto* both = new QWidget;
    auto* row = new QHBoxLayout(both);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The list keeps its fixed width and the panel, with stretch 1, takes whatever is left.
    area->setFixedWidth(kListWidth);
    row->addWidget(area, 0, Qt::AlignTop);
    row->addWidget(panel, 1, Qt::AlignTop);
    column_->addWidget(both);
  } else {
    column_->addWidget(area);
    if (panel) column_->addWidget(panel);
  }
  column_->addStretch(1);
  place.restore();
}

QWidget* TheatreScreen::header() {
  std::vector<QWidget*> actions;
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "theatre.refresh");
  connect(refresh, &QPushButton::clicked, this, &TheatreScreen::reload);
  actions.push_back(refresh);
  if (allows("theatre.book")) {
    QPushButton* book = button(ButtonKind::filled, "Book an operation", "theatre.book", Icon::text("+"));
    connect(book, &QPushButton::clicked, this, [this] {
      QPointer<TheatreScreen> self(this);
      showBookOperationDialog(this, model_, [self](bool booked) {
        if (self) self->after(booked, "The operation is booked.");
      });
    });
    actions.push_back(book);
  }
  auto* h = new ScreenHeader("Theatre", "The day's list in each theatre, and each operation from its checklists to recovery.",
                             actions);
  h->setObjectName("theatre.header");
  return h;
}

// Counts the list it is given, which redraw() has already filtered, so the figures follow the
// chosen theatre and leave out carried-over cases. Two booked and one done give 2, 0, 1, 0. A case
// with any other status is in the list but in none of the cards.
QWidget* TheatreScreen::figures(const std::vector<CaseItem>& shown) {
  auto* box = new QWidget;
  auto* flow = new FigureLayout(DepartmentWorklist::kFiguresInOneRowAbove, DepartmentWorklist::kFigureWidth, 12, box);
  flow->setContentsMargins(0, 0, 0, 0);
  const auto count = [&](const char* status) {
    return std::count_if(shown.begin(), shown.end(), [status](const CaseItem& c) { return c.theatreCase.status == status; });
  };
  for (const auto& [label, status, key, icon] :
       std::vector<std::tuple<const char*, const char*, const char*, Icon>>{
           {"Booked", "booked", "theatre.figure.booked", Icon::of(Mark::calendar)},
           {"In theatre", "in_theatre", "theatre.figure.inTheatre", Icon::of(Mark::hourglass)},
           {"Done", "done", "theatre.figure.done", Icon::of(Mark::checkCircle)},
           {"Cancelled", "cancelled", "theatre.figure.cancelled", Icon::of(Mark::errorOutline)}}) {
    const char* s = status;
    flow->addWidget(new FigureCard(label, QString::number(count(s)), icon, statusLook(s).colour, nullptr, key));
  }
  return box;
}

QWidget* TheatreScreen::dayBar() {
  auto* bar = new QWidget;
  auto* flow = new FlowLayout(bar, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  QPushButton* before = button(ButtonKind::outlined, "The day before", "theatre.previousDay", Icon::text("\u2039"));
  connect(before, &QPushButton::clicked, this, [this] { shift(-1); });
  flow->addWidget(before);
  // day_ is filled by now: redraw() leaves before this bar while loading, and the first finished
  // read has set it.
  QLabel* day = plainLabel(qs(dayLabel(day_, model_.today())), "theatre.day");
  day->setStyleSheet("font-weight: 600; font-size: 15px; padding: 4px 8px;");
  flow->addWidget(day);
  QPushButton* next = button(ButtonKind::outlined, "The day after", "theatre.nextDay", Icon::text("\u203A"));
  connect(next, &QPushButton::clicked, this, [this] { shift(1); });
  flow->addWidget(next);
  auto* every = new Chip("Every theatre", true);
  every->setObjectName("theatre.room.all");
  // Set before the signal is connected. The other way round, building the bar could itself raise
  // toggled, which would set the filter and redraw again.
  every->setChecked(!filter_);
  connect(every, &Chip::toggled, this, [this](bool) {
    // setFilter() rebuilds the page, this chip included, so it waits for the next turn of the
    // event loop instead of running inside the chip's own signal. The toggled value is ignored:
    // pressing the chip already chosen chooses it again, and the redraw puts its check back.
    QTimer::singleShot(0, this, [this] { setFilter(std::nullopt); });
  });
  flow->addWidget(every);
  for (const CatalogTheatre& t : theatres_) {
    auto* chip = new Chip(qs(t.name), true);
    chip->setObjectName(qs("theatre.room." + t.theatreId));
    chip->setChecked(filter_ == t.theatreId);
    const std::string id = t.theatreId;
    connect(chip, &Chip::toggled, this, [this, id](bool) {
      QTimer::singleShot(0, this, [this, id] { setFilter(id); });
    });
    flow->addWidget(chip);
  }
  return bar;
}

QWidget* TheatreScreen::list(const std::vector<CaseItem>& shown) {
  auto* area = new QWidget;
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  // Carried-over cases are shown whatever theatre is chosen, and the panel is left out when there
  // are none.
  if (!carried_.empty()) {
    std::vector<QWidget*> rows;
    for (const CaseItem& c : carried_) rows.push_back(row(c, true));
    auto* p = new Panel("Carried over", linesOf(rows), nullptr, Icon::of(Mark::clock), kCarriedCard);
    p->setObjectName("theatre.carried");
    column->addWidget(p);
  }
  std::vector<QWidget*> rows;
  for (const CaseItem& c : shown) rows.push_back(row(c, false));
  // The line also appears when the day has cases but none in the chosen theatre, as the rows come
  // from the filtered list.
  if (rows.empty()) rows.push_back(caseText("Nothing is booked for this day on this machine.", "theatre.none"));
  auto* p = new Panel("The list", linesOf(rows));
  p->setObjectName("theatre.list");
  column->addWidget(p);
  return area;
}

QWidget* TheatreScreen::row(const CaseItem& item, bool carried) {
  const TheatreCase& c = item.theatreCase;
  const std::string id = c.caseId;
  QPointer<TheatreScreen> self(this);
  auto* r = new CaseRow(
      [self, id] {
        // select() redraws and so clears away the row being pressed; deferring it lets the row's
        // mouse event finish first. The id is copied into the callback, so it does not depend on
        // the row, and the screen is checked again when the turn comes.
        if (self) QTimer::singleShot(0, self, [self, id] {
          if (self) self->select(id);
        });
      },
      selectedId_ == id);
  r->setObjectName(qs("theatre.case." + id));
  auto* line = new QHBoxLayout(r);
  line->setContentsMargins(8, 6, 8, 6);
  line->setSpacing(10);
  // Carried-over rows come from other days, so they show the date, while the rows of the day
  // itself show the clock time.
  QLabel* when = plainLabel(qs(storedTime(c.scheduledFor, carried ? formatShortDate : formatClock)));
  when->setObjectName(qs("theatre.case.time." + id));
  when->setFixedWidth(64);
  when->setWordWrap(true);
  when->setStyleSheet("font-family: \"JetBrains Mono\"; font-size: 12px; color: " + hexOf(status::slate) + ";");
  line->addWidget(when, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  QLabel* title = caseText(caseTitle(c), nullptr, "font-weight: 600;");
  title->setObjectName(qs("theatre.case.title." + id));
  text->addWidget(title);
  QLabel* sub = caseText(caseSubtitle(item), nullptr, "color: " + hexOf(colour::muted) + "; font-size: 12px;");
  text->addWidget(sub);
  line->addLayout(text, 1);
  // Elective cases get no urgency pill, which makes the red one stand out on the others.
  if (c.urgency != "elective") {
    Pill* urgency = new Pill(qs(labelIn(operationUrgencies(), c.urgency)), status::red);
    urgency->setObjectName(qs("theatre.case.urgency." + id));
    line->addWidget(urgency, 0, Qt::AlignTop);
  }
  Pill* status = statusPill(c.status);
  status->setObjectName(qs("theatre.case.status." + id));
  line->addWidget(status, 0, Qt::AlignTop);
  return r;
}

}  // namespace morvanta::theatre
