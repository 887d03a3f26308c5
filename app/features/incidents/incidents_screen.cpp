/*
 * Draws the incidents page, its tiles and the detail dialog from lists read through the model. A
 * reload reads own reports, owned actions, staff names and, for a manager, the open incidents,
 * stores them together and redraws; choosing a tab redraws from what is already held. A redraw
 * throws the page's widgets away and builds them again, so presses that lead to one are put off to
 * a later turn of the event loop, and callbacks keep ids instead of references into the lists.
 * Calls that may outlast the screen check a guarded pointer before touching it again.
 */
#include "features/incidents/incidents_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/effective_permissions.h"
#include "core/format.h"
#include "features/incidents/engine_incidents_model.h"
#include "features/incidents/report_incident_dialog.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/form_dialog.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline incidents {
namespace {

QLabel* wrapped(const std::string& text, const char* key, const QString& style) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

QLabel* muted(const QString& text, const char* key) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  return l;
}

}  // namespace

// Builds the tile once from the file and keeps no reference to it; a changed incident gets a new
// tile at the next redraw. The reporter's name comes ready made, because the tile has no staff
// names to look it up in.
IncidentFileTile::IncidentFileTile(const IncidentFile& file, const std::string& reporter, std::function<void()> onPress,
                                   QWidget* parent)
    : PressableFrame(std::move(onPress), parent) {
  const Incident& i = file.incident;
  QVBoxLayout* column = tileColumn(this, qs("incidents.file." + i.incidentId));
  auto* head = new QWidget;
  auto* flow = new FlowLayout(head, 8);
  // One line as wide as it reads, the pills after it while they fit: a
  // wrapping label would be squeezed to a column a word or two wide. A place
  // too long for the row is cut; the file shows it whole.
  auto* title = new ElidedLabel(qs(incidentLabel(IncidentService::kinds(), i.category) + " · " + i.location), 1);
  title->setObjectName("incidents.tile.title");
  title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // the flow gives it its width
  title->setStyleSheet("font-weight: 700;");
  flow->addWidget(title);
  flow->addWidget(new Pill(qs(incidentLabel(IncidentService::severities(), i.severity)), severityColour(i.severity)));
  const std::string state = file.status();
  flow->addWidget(new Pill(qs(incidentStatusLabel(state)), state == "closed" ? status::green : status::blue));
  // The style rule names this one frame by its object name, so the labels inside get no border.
  // The dots in that name are escaped because a style sheet selector would read ".file" as a
  // class.
  if (i.anonymous) {
    // Nobody's report: a paler tile with a dashed edge, told apart at a glance.
    setStyleSheet(QString("QFrame#%1 { border: 1px dashed " + hexOf(colour::faint) + "; border-radius: 10px; background: " + hexOf(colour::paleWash) + "; }")
                      .arg(objectName().replace('.', "\\.")));
    auto* anonymous = new Pill("Anonymous", status::slate);
    anonymous->setObjectName("incidents.tile.anonymous");
    flow->addWidget(anonymous);
  }
  column->addWidget(head);
  // For an anonymous report the reporter text already reads "Anonymous", so it stands without the
  // "Reported by" prefix.
  QLabel* who = wrapped((i.anonymous ? reporter : "Reported by " + reporter) + " · " + incidentTimesLine(i),
                        "incidents.tile.meta", "color: " + hexOf(colour::muted) + "; font-size: 12px;");
  column->addWidget(who);
  auto* description = new ElidedLabel(qs(i.description), 2);
  description->setObjectName("incidents.tile.description");
  column->addWidget(description);
  if (i.immediateAction) {
    auto* done = new ElidedLabel(qs("Done at once: " + *i.immediateAction), 2);
    done->setObjectName("incidents.tile.done");
    done->setStyleSheet("color: " + hexOf(colour::inkSoft) + ";");
    column->addWidget(done);
  }
  for (const IncidentNote& n : file.notes) {
    column->addWidget(wrapped("From the manager: " + n.text, "incidents.tile.note", "color: " + hexOf(colour::inkSoft) + ";"));
  }
  if (i.outcome) {
    column->addWidget(wrapped("Closed: " + *i.outcome, "incidents.tile.outcome", "color: " + hexOf(status::green) + ";"));
  }
}

// Fills a scrolling dialog from the file, sizes it, opens it as a modal and returns it at once; it
// does not wait for an answer. The values are copied into labels here, so the caller's file, names
// and patient need not outlive the call.
PopupDialog* showIncidentDetail(QWidget* context, const IncidentFile& file, const StaffNames& names,
                                const std::optional<std::string>& patient, std::function<void()> openPatient) {
  const Incident& i = file.incident;
  const QString heading = qs(incidentLabel(IncidentService::kinds(), i.category) + " · " + i.location);
  auto* dialog = new PopupDialog(context);
  dialog->setObjectName("incidents.detail");
  dialog->setWindowTitle(heading);
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setObjectName("incidents.detail.content");
  // The dialog's own page colour shows through.
  scroll->setStyleSheet("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#incidents\\.detail\\.content"
                        " { background: transparent; }");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(10);
  QLabel* title = plainLabel(heading, "dialog.title");
  setTextStyle(title, "title");
  title->setWordWrap(true);
  column->addWidget(title);
  auto* pills = new QWidget;
  auto* flow = new FlowLayout(pills, 8);
  flow->addWidget(new Pill(qs(incidentLabel(IncidentService::severities(), i.severity)), severityColour(i.severity)));
  const std::string state = file.status();
  flow->addWidget(new Pill(qs(incidentStatusLabel(state)), state == "closed" ? status::green : status::blue));
  if (i.anonymous) flow->addWidget(new Pill("Anonymous", status::slate));
  column->addWidget(pills);
  int n = 0;
  for (const IncidentDetailLine& line : incidentDetailLines(i, names, patient)) {
    auto* box = new QWidget;
    box->setObjectName(QString("incidents.detail.line.%1").arg(n++));
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(muted(qs(line.label), "incidents.detail.label"));
    QLabel* value = wrapped(line.value, "incidents.detail.value", "color: " + hexOf(colour::ink) + ";");
    // Lets the reader select a value with the mouse to copy it out.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(value);
    column->addWidget(box);
  }
  if (!file.actions.empty()) {
    column->addSpacing(6);
    column->addWidget(wrapped("Corrective actions", nullptr, "font-weight: 700;"));
    for (const IncidentAction& a : file.actions) {
      auto* row = new QWidget;
      row->setObjectName(qs("incidents.detail.action." + a.actionId));
      auto* texts = new QVBoxLayout(row);
      texts->setContentsMargins(0, 0, 0, 0);
      texts->setSpacing(2);
      texts->addWidget(wrapped(a.description, nullptr, "color: " + hexOf(colour::ink) + ";"));
      texts->addWidget(wrapped(actionDetailLine(a, names), nullptr, "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
      column->addWidget(row);
    }
  }
  if (!file.notes.empty()) {
    column->addSpacing(6);
    column->addWidget(wrapped("From the manager", nullptr, "font-weight: 700;"));
    for (const IncidentNote& note : file.notes) {
      column->addWidget(wrapped(note.text, "incidents.detail.note", "color: " + hexOf(colour::inkSoft) + ";"));
      column->addWidget(muted(qs(storedTime(note.notedAt, formatDateTime)), nullptr));
    }
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Needs both a label, which means the patient is registered here, and somewhere to go. An
  // incident about a patient unknown on this machine gets the text line but no button.
  if (patient && openPatient) {
    QPushButton* record = button(ButtonKind::outlined, "Open the patient's record", "incidents.detail.patient");
    // The dialog is dismissed before the record opens, so the record does not come up behind a
    // modal. The callback is held by copy, since the parameter is gone when the button is pressed.
    QObject::connect(record, &QPushButton::clicked, dialog, [dialog, openPatient] {
      dialog->reject();
      openPatient();
    });
    buttons->addWidget(record);
  }
  QPushButton* close = button(ButtonKind::text, "Close", "incidents.detail.close");
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
  buttons->addWidget(close);
  column->addLayout(buttons);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // As tall as the file, scrolling only in a window too short for it; fitted
  // again once the theme's fonts have reached the shown dialog.
  const auto fit = [dialog, scroll, content, column] {
    // The content is narrower than the dialog by the scroll bar's width, so the bar has room
    // without covering text that cannot scroll sideways. With 480 available and a bar of 16, the
    // dialog is 480 wide and the content 464.
    const int wide = std::min(560, dialog->widthAvailable());
    content->setFixedWidth(wide - scroll->verticalScrollBar()->sizeHint().width());
    column->activate();
    // Wrapped labels grow taller as they get narrower, so the height is asked for at the width
    // just fixed, after the layout has been brought up to date.
    const int tall = column->hasHeightForWidth() ? column->totalHeightForWidth(content->width())
                                                 : content->sizeHint().height();
    // Content 300 tall with 700 available gives a dialog of 304; content 900 tall is held to 700
    // and scrolls. With less than 240 available the cap stays at 240.
    dialog->resize(wide, std::min(tall + 4, std::max(dialog->heightAvailable(), 240)));
    dialog->keepInsideWindow();
  };
  fit();
  openModal(dialog);
  // The dialog is the timer's context, so the second fit is dropped if the dialog is destroyed
  // first. The lambda's pointers all belong to that dialog.
  QTimer::singleShot(0, dialog, fit);
  return dialog;
}

// Draws the page with empty lists first and leaves the window title, the first read and a kept
// draft to the next timer turn, when construction is over. The shell and the model are held by
// reference and must outlive the screen.
IncidentsScreen::IncidentsScreen(EngineShellModel& shell, EngineIncidentsModel& model, PatientOpener openPatient,
                                 QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), openPatient_(std::move(openPatient)) {
  setObjectName("incidents.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  reloadOn(&model_, &EngineIncidentsModel::changed, this, &IncidentsScreen::reload);
  redraw();
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Incidents"));
    reload();
    // Back after the lock: the report that was being typed opens again.
    if (LockDrafts::holds("incident")) openReport();
  });
}

// Asked afresh at each reload and redraw, so a change of permissions shows without building a new
// screen.
bool IncidentsScreen::manages() const { return shell_.permissions().allows(IncidentService::kManage); }

// Reads into local lists and moves them into the members only when all the reads have succeeded. A
// read that throws leaves the page and its lists as they were, never half new and half old.
void IncidentsScreen::reload() {
  guardedReload(this, [&] {
    // Tells an overtaken reload from the latest one. If a reload numbered 1 is still reading when
    // another takes number 2, the first finds 1 against 2 on its return and drops its results, so
    // older lists cannot replace newer ones.
    const unsigned mine = ++generation_;
    QPointer<IncidentsScreen> self(this);
    std::vector<IncidentFile> own, open;
    std::vector<OwnedAction> actions;
    own = model_.mine();
    actions = model_.myActions();
    // Without the manager's permission the local list stays empty, and storing it below also
    // clears open incidents read while the permission was held.
    if (manages()) open = model_.open();
    StaffNames names = model_.staffNames();
    // The guarded pointer is tested first: generation_ is a member and must not be read once the
    // screen is gone.
    if (!self || mine != generation_) return;
    names_ = std::move(names);
    mine_ = std::move(own);
    actions_ = std::move(actions);
    open_ = std::move(open);
    // Somebody with no reports of their own but with actions waiting is taken to the actions. A
    // manager looking at the open list stays there.
    if (!actions_.empty() && tab_ == IncidentsTab::mine && mine_.empty()) tab_ = IncidentsTab::actions;
    redraw();
  });
}

// Reads nothing from the model; a tab shows what the last completed reload stored.
void IncidentsScreen::select(IncidentsTab tab) {
  tab_ = tab;
  redraw();
}

// An empty result means the guarded call did not complete, and the method stops there. A refusal
// from the incident service comes back as an error inside the result: its message is shown, and
// the lists are reloaded just as after a success.
void IncidentsScreen::markDone(const std::string& actionId) {
  QPointer<IncidentsScreen> self(this);
  EngineIncidentsModel* model = &model_;
  const auto out = guardedNow(this, [&] { return runIncidents([&] { return model->markDone(actionId); }); });
  if (!self || !out) return;
  Snackbar::show(this, out->error ? qs(out->error->message) : QString("Marked done."));
  reload();
}

QWidget* IncidentsScreen::tileOf(const IncidentFile& file) {
  const std::string id = file.incident.incidentId;
  // The press looks the incident up again by id, because a reload replaces the vectors and a
  // reference kept from drawing would dangle. Own reports are searched before open ones, so an
  // incident in both opens from the first; one in neither list any more opens nothing.
  return new IncidentFileTile(file, reporterLabel(file.incident, names_), [this, id] {
    for (const std::vector<IncidentFile>* list : {&mine_, &open_}) {
      for (const IncidentFile& f : *list) {
        if (f.incident.incidentId == id) {
          openDetail(f);
          return;
        }
      }
    }
  });
}

// Returns null when the screen was destroyed during the patient look-up. If that look-up fails the
// label stays empty, and the detail opens with its phrase for an unregistered patient and without
// the button to the record.
PopupDialog* IncidentsScreen::openDetail(const IncidentFile& file) {
  QPointer<IncidentsScreen> self(this);
  std::optional<std::string> patient;
  if (file.incident.patientId) {
    guardedNow(this, [&] { patient = model_.patientLabel(*file.incident.patientId); });
    if (!self) return nullptr;
  }
  std::function<void()> open;
  if (openPatient_ && file.incident.patientId) {
    // Holds copies of the opener and the id, so the callback uses neither the screen nor the file.
    open = [opener = openPatient_, id = *file.incident.patientId] { opener(id); };
  }
  return showIncidentDetail(this, file, names_, patient, std::move(open));
}

void IncidentsScreen::openReport() {
  QPointer<IncidentsScreen> self(this);
  // The named form has no receipt to hand over, hence the empty callback. The answer may arrive
  // after the screen has gone, so it goes through the guarded pointer; a form dismissed without
  // reporting changes nothing here.
  showReportIncidentDialog(this, model_, false, {}, [self](bool reported) {
    if (!self || !reported) return;
    Snackbar::show(self, kReported);
    self->reload();
  });
}

QWidget* IncidentsScreen::actionRow(const OwnedAction& a) {
  auto* row = new QWidget;
  row->setObjectName(qs("incidents.action." + a.action.actionId));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 6, 0, 6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(wrapped(a.action.description, nullptr, "font-weight: 700;"));
  texts->addWidget(wrapped(actionLine(a), nullptr, "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
  line->addLayout(texts, 1);
  QPushButton* done = button(ButtonKind::outlined, "Mark done", qs("incidents.done." + a.action.actionId));
  // Copied because the action belongs to a list that the next reload replaces.
  const std::string id = a.action.actionId;
  connect(done, &QPushButton::clicked, this, [this, id] {
    // The row goes with the reload: the call runs once the press is handled.
    QPointer<IncidentsScreen> self(this);
    QTimer::singleShot(0, this, [self, id] {
      if (self) self->markDone(id);
    });
  });
  line->addWidget(done, 0, Qt::AlignTop);
  return row;
}

// Rebuilds the whole column from the lists, the tab and the permissions. The scroll place is taken
// before the column is cleared and restored last, once the new content is there to scroll in.
void IncidentsScreen::redraw() {
  if (!column_) return;
  const KeptPlace place(page_);
  clearLayout(column_);
  QPushButton* report = button(ButtonKind::filled, "Report an incident", "incidents.report");
  connect(report, &QPushButton::clicked, this, [this] { openReport(); });
  column_->addWidget(new ScreenHeader(
      "Incidents", "Report what went wrong or nearly did. A manager reviews it, finds the cause and sets what is to be done.",
      {report}));
  const bool manager = manages();
  // Must come before the segments and the list are made: a manager who lost the permission while
  // on the open tab would otherwise have a tab selected that has no segment.
  if (!manager && tab_ == IncidentsTab::open) tab_ = IncidentsTab::mine;
  std::vector<std::pair<std::string, QString>> segments = {
      {"mine", QString("My reports (%1)").arg(mine_.size())}, {"actions", QString("My actions (%1)").arg(actions_.size())}};
  if (manager) segments.emplace_back("open", QString("Open (%1)").arg(open_.size()));
  auto* tabs = new SegmentedControl(std::move(segments));
  tabs->setObjectName("incidents.tabs");
  // Set before the signal is connected, so showing the current tab cannot count as a choice and
  // start another redraw.
  tabs->setValue(tab_ == IncidentsTab::open ? "open" : tab_ == IncidentsTab::actions ? "actions" : "mine");
  connect(tabs, &SegmentedControl::changed, this, [this](const std::string& value) {
    const IncidentsTab chosen =
        value == "open" ? IncidentsTab::open : value == "actions" ? IncidentsTab::actions : IncidentsTab::mine;
    // Selecting a tab redraws the page and removes this control, so it waits until the control has
    // finished sending its signal. The screen is the timer's context, which drops the call if the
    // screen goes first.
    QTimer::singleShot(0, this, [this, chosen] { select(chosen); });
  });
  auto* tabRow = new QWidget;
  auto* tabLine = new QHBoxLayout(tabRow);
  tabLine->setContentsMargins(0, 0, 0, 0);
  tabLine->addWidget(tabs);
  tabLine->addStretch(1);
  column_->addWidget(tabRow);

  auto* body = new QWidget;
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(10);
  QString title;
  switch (tab_) {
    case IncidentsTab::mine:
      title = "My reports";
      if (mine_.empty()) list->addWidget(muted("You have not reported an incident.", "incidents.none"));
      // Tiles and rows come out in the order the model returned them; nothing is sorted or
      // filtered here.
      for (const IncidentFile& f : mine_) list->addWidget(tileOf(f));
      break;
    case IncidentsTab::actions:
      title = "Actions you own";
      if (actions_.empty()) list->addWidget(muted("No corrective action is waiting for you.", "incidents.actions.none"));
      for (const OwnedAction& a : actions_) list->addWidget(actionRow(a));
      break;
    case IncidentsTab::open:
      title = "Open incidents";
      if (open_.empty()) list->addWidget(muted("No incident is open.", "incidents.none"));
      for (const IncidentFile& f : open_) list->addWidget(tileOf(f));
      break;
  }
  column_->addWidget(new Panel(title, body));
  // Takes up the spare height, so a short list stays at the top of the page.
  column_->addStretch(1);
  place.restore();
}

}  // namespace morvanta::incidents
