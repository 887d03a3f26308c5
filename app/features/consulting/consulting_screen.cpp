/*
 * Keeps a department's queue, the patients seen today and the day's remote consultations on one
 * page. reload() reads all of it from the model into members, and redraw() turns those members
 * into widgets when inputs() differs from what was last drawn. Actions go through run() or
 * callNext(), which keep a refusal in error_ and then reload, so the page follows the model rather
 * than being patched by hand. Handlers that can lead to a rebuild are mostly put off to a later
 * event loop turn, because a rebuild replaces widgets that may still be sending their signal.
 */
#include "features/consulting/consulting_screen.h"

#include <array>
#include <set>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "core/format.h"
#include "features/consulting/consultation_rules.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/consulting_queue.h"
#include "features/consulting/consulting_rules.h"
#include "features/consulting/consulting_widgets.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/consulting/foot_messages.h"
#include "features/maternity/maternity_lines.h"
#include "features/reception/reception_rules.h"
#include "widgets/status_chip.h"
#include "support/plain_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"
#include "theming/theme.h"

namespace morvanta::inline consulting {

namespace {

// Checked when the screen is built and again at each reload, so no read is made once the
// permission is gone.
constexpr const char* kView = "consulting.record.view";

QLabel* heading(const QString& text, const char* key = nullptr) {
  QLabel* l = styledLabel(text, "title");
  if (key) l->setObjectName(key);
  return l;
}

QLabel* syncing() {
  QLabel* l = plainLabel("syncing\u2026");
  l->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 11px;");
  return l;
}

// A row can arrive before its patient record does; the cell then reads "syncing…" instead of
// standing empty, until a later redraw has the patient.
QWidget* hospitalNumberCell(const std::optional<PatientSummary>& p) {
  if (!p) return syncing();
  return new HospitalNumber(p->hospitalNumber);
}

// An open pregnancy, in blue with its weeks, then every risk in red, in the
// order the booking dialog offers them: none is left for the doctor to look up.
std::vector<QueueLine::TagLook> pregnancyTags(const PregnancyItem& item, const std::string& entryId) {
  // With 28 weeks and one risk the result is a blue "Antenatal, 28 weeks" followed by one red tag;
  // without weeks the label stays "Antenatal".
  std::string label = "Antenatal";
  if (item.gestationWeeks) label += ", " + std::to_string(*item.gestationWeeks) + " weeks";
  std::vector<QueueLine::TagLook> tags{{qs(label), status::blue, qs("consulting.antenatal." + entryId)}};
  const auto risk = [&](const std::string& text) {
    tags.push_back({qs(text), status::red, qs("consulting.risk." + entryId)});
  };
  // As a set, a risk recorded twice still gives one tag.
  const std::set<std::string> held(item.risks.begin(), item.risks.end());
  std::set<std::string> listed;
  // Walks the labels rather than the patient's risks, which is what gives the fixed order. Each
  // known key goes into `listed` whether held or not, so the loop below picks up just the keys
  // that have no label.
  for (const auto& [key, text] : maternityRiskLabels()) {
    if (held.contains(key)) risk(text);
    listed.insert(key);
  }
  // A risk without a label is shown by its stored key rather than dropped.
  for (const std::string& key : held) {
    if (!listed.contains(key)) risk(key);
  }
  return tags;
}

}  // namespace

ConsultingScreen::ConsultingScreen(EngineShellModel& shell, EngineConsultingModel& model, Actions actions,
                                   QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), actions_(std::move(actions)) {
  setObjectName("consulting");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Made before the permission check but started only after the page is built, so a refused screen
  // has a timer that never runs.
  timer_ = new QTimer(this);
  timer_->setInterval(kReloadMs);
  reloadOn(timer_, &QTimer::timeout, this, &ConsultingScreen::reload);
  messages_ = new FootMessages(this);
  const EffectivePermissions permissions = model_.host().permissions();
  // Leaving here keeps column_ and body_ null and connects nothing to the model. reload() tests
  // body_ for this reason, as it is public and can still be called.
  if (!permissions.allows(kView)) {
    outer->addWidget(new PermissionRefused(kView, permissions, "open the Consulting module."));
    return;
  }
  const std::vector<QueueDepartment> departments = model_.departments();
  // Opens on the first department. With none configured department_ stays empty, which means all
  // departments and leaves "Call next" disabled.
  if (!departments.empty()) department_ = departments.front().code;

  column_ = scrollingPage(outer);
  errorLine_ = new ErrorLine;
  errorLine_->setObjectName("consulting.error");
  column_->addWidget(errorLine_);
  auto* card = new QFrame;
  card->setObjectName("consulting.card");
  card->setProperty("card", true);
  body_ = new QVBoxLayout(card);
  body_->setContentsMargins(16, 16, 16, 16);
  body_->setSpacing(12);
  column_->addWidget(card);
  column_->addStretch(1);

  // Notices go to scheduleReload() rather than reload(), since one change can raise several of
  // them; the timer and the Refresh button reload directly.
  reloadOn(&model_, &EngineConsultingModel::changed, this, &ConsultingScreen::scheduleReload);
  timer_->start();
  // loading_ is still true here, so this draws the header and the progress indicator and leaves
  // the tables for the first reload.
  redraw();
  // The first read in a turn of its own, once the frame is on screen.
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Consulting"));
    reload();
  });
}

// Five notices in one turn find the flag set after the first and give a single reload. The flag is
// cleared before reload() runs, so a notice raised during the read queues another one instead of
// being lost.
void ConsultingScreen::scheduleReload() {
  if (reloadPending_) return;
  reloadPending_ = true;
  QTimer::singleShot(0, this, [this] {
    reloadPending_ = false;
    reload();
  });
}

// No value means all departments.
void ConsultingScreen::setDepartment(const std::optional<std::string>& department) {
  department_ = department;
  reload();
}

void ConsultingScreen::reload() {
  guardedReload(this, [&] {
    if (!body_ || !model_.host().permissions().allows(kView)) return;
    // Counts the reads, while builds_ counts the redraws; the difference is the reloads that found
    // nothing new to show.
    ++reloads_;
    // All reads go into locals first. If one of them throws, the members are not touched, so
    // queue, pregnancies and remote list still belong to the same read.
    std::vector<QueueRow> rows = model_.queue(department_);
    std::map<std::string, PregnancyItem> pregnancies = model_.openPregnancies(rows);
    std::vector<Teleconsultation> remote = model_.teleconsultations();
    std::map<std::string, std::string> names;
    // The names serve only the doctor column of the remote table, so they are not fetched when
    // that table will not be drawn.
    if (!remote.empty()) names = model_.staffNames();
    rows_ = std::move(rows);
    pregnancies_ = std::move(pregnancies);
    remote_ = std::move(remote);
    staffNames_ = std::move(names);
    loading_ = false;
    // loading_ is part of the inputs, so the first completed read redraws even when the queue is
    // empty, and the progress indicator goes away.
    if (drawn_ && *drawn_ == inputs()) return;
    redraw();
  });
}

// Everything compared to decide on a redraw. A value that is shown but not included here will not
// by itself bring the page up to date when it changes.
ConsultingScreen::Inputs ConsultingScreen::inputs() const {
  std::vector<RowOnShow> rows;
  for (const QueueRow& r : rows_) {
    // The wait goes in as its formatted text, not as a duration: it grows all the time, and
    // comparing it raw would rebuild the page at nearly every reload.
    rows.emplace_back(r.entry, r.visit, r.patient, r.wait.position, formatWait(r.wait.waited), r.cardUnpaid);
  }
  PregnancyOnShow pregnancies;
  for (const auto& [patientId, item] : pregnancies_) pregnancies[patientId] = {item.gestationWeeks, item.risks};
  return {std::move(rows), std::move(pregnancies), remote_, staffNames_, department_, error_,
          presentStaleness(model_.host().staleness()), loading_};
}

// The screen may be destroyed while the action runs, so `alive` is tested before a member is
// touched. A success clears the error of an earlier action, and the reload follows a refusal too,
// as the refusal may mean that the rows on show are out of date.
void ConsultingScreen::run(const std::function<void()>& action) {
  QPointer<ConsultingScreen> alive(this);
  auto call = [&] { action(); };
  auto outcome = attemptClinical(call);
  if (!alive) return;
  error_ = outcome.error ? std::optional<std::string>(outcome.error->message) : std::nullopt;
  reload();
}

// An opened consultation is marked done at once; one never opened, or whose state could not be
// read, needs a confirmation first.
void ConsultingScreen::markDone(const std::string& entryId, const std::string& visitId, const QString& name) {
  bool opened = true;
  try {
    opened = model_.consultationOpened(visitId);
  } catch (const std::exception&) {
    opened = false;  // ask rather than mark a patient seen on a failed read
  }
  if (opened) {
    run([this, entryId] { model_.done(entryId); });
    return;
  }
  QPointer<ConsultingScreen> alive(this);
  showConfirmDialog(this, "Mark as seen?",
                    "The consultation of " + name +
                        " was never opened. Marked done, the patient leaves the queue as seen.",
                    "Mark as done", [this, alive, entryId](bool confirmed) {
                      // The answer comes later, possibly after the screen is gone, hence the check
                      // and the id captured by value. Declining leaves the entry in the queue.
                      if (confirmed && alive) run([this, entryId] { model_.done(entryId); });
                    });
}

// Calling needs one definite department, so with "All departments" chosen this does nothing.
void ConsultingScreen::callNext() {
  if (!department_) return;
  const std::string department = *department_;
  QPointer<ConsultingScreen> alive(this);
  auto call = [&] { return model_.callNext(department); };
  auto outcome = attemptClinical(call);
  if (!alive) return;
  error_ = outcome.error ? std::optional<std::string>(outcome.error->message) : std::nullopt;
  // Three results are told apart: a refusal goes to the error line, a call that succeeded without
  // finding an entry posts this message, and a called patient simply appears through the reload.
  if (!outcome.error && outcome.value && !*outcome.value) messages_->post("Nobody is waiting in this department.");
  reload();
}

// Only the booking id is carried into the callback, because `t` may no longer exist when the
// answer comes. A prompt closed without an answer sends nothing.
void ConsultingScreen::setLink(const Teleconsultation& t) {
  const std::string bookingId = t.booking.bookingId;
  QPointer<ConsultingScreen> alive(this);
  askText(this, "Save link", qs(std::string("Paste the link, for example ") + kMeetingLinkExample), "Meeting link",
          [this, alive, bookingId](const std::optional<QString>& answer) {
            if (!alive || !answer) return;
            const std::string link = answer->toStdString();
            run([this, bookingId, link] { model_.setTeleLink(bookingId, link); });
          });
}

// Made anew at every redraw, so the chooser takes its selection from department_ each time instead
// of remembering it.
QWidget* ConsultingScreen::header() {
  const std::vector<QueueDepartment> departments = model_.departments();
  auto* chooser = new QComboBox;
  chooser->setObjectName("consulting.department");
  chooser->setPlaceholderText("All departments");
  // This entry has no data, so choosing it yields an invalid QVariant, which the handler below
  // turns into "no department".
  chooser->addItem("All departments");
  for (const QueueDepartment& d : departments) chooser->addItem(qs(d.name), qs(d.code));
  int at = 0;
  if (department_) {
    // findData gives -1 for an unknown code. With two departments listed at 1 and 2, such a code
    // is appended and selected at 3.
    at = chooser->findData(qs(*department_));
    if (at < 0) {
      // A filter the settings no longer name keeps its code on show.
      chooser->addItem(qs(*department_), qs(*department_));
      at = chooser->count() - 1;
    }
  }
  // Does not start a reload: `activated` is emitted for a choice by the user, not for an index set
  // in code.
  chooser->setCurrentIndex(at);
  connect(chooser, &QComboBox::activated, this, [this, chooser](int index) {
    const QVariant code = chooser->itemData(index);
    // The new department leads to a reload that can replace this header and the chooser in it, so
    // the work waits until the signal has returned. The code was read beforehand and needs no
    // chooser by then.
    QTimer::singleShot(0, this, [this, code] {
      setDepartment(code.isValid() ? std::optional<std::string>(code.toString().toStdString()) : std::nullopt);
    });
  });
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "consulting.refresh");
  connect(refresh, &QPushButton::clicked, this, &ConsultingScreen::reload);
  QPushButton* next = button(ButtonKind::filled, "Call next", "consulting.callNext");
  // The same condition that callNext() tests at its start.
  next->setEnabled(department_.has_value());
  connect(next, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ConsultingScreen::callNext); });
  auto* h = new ScreenHeader("Consulting", qs(consultingSubtitle(rows_, department_, departments)),
                             {chooser, refresh, next});
  h->setObjectName("consulting.header");
  return h;
}

std::vector<QueueLine> ConsultingScreen::queueLines(const std::vector<const QueueRow*>& rows, bool numbered) const {
  // Taken once, so all ages in the table are reckoned for the same day.
  const auto day = facilityDay(model_.now(), model_.host().settings());
  std::vector<QueueLine> out;
  out.reserve(rows.size());
  int n = 0;
  for (const QueueRow* row : rows) {
    const QueueEntry& e = row->entry;
    const std::optional<PatientSummary> patient = summaryOf(row->patient);
    QueueLine l;
    l.entryId = e.entryId;
    l.visitId = e.visitId;
    l.patientId = e.patientId;
    // Numbers run 1, 2, 3 in the order of the rows given; in an unnumbered table the cell stays
    // empty.
    l.number = numbered ? QString::number(++n) : QString();
    l.ticket = qs(e.ticketNumber);
    // Without a patient record the name, hospital number and age stay empty, and the ticket number
    // identifies the line.
    if (patient) {
      l.hospitalNumber = qs(patient->hospitalNumber);
      l.name = qs(patient->fullName());
      l.ageSex = qs(ageAndSex(*patient, day));
    }
    if (auto tag = priorityTag(e.priority)) {
      l.tags.push_back({qs(*tag), e.priority == "emergency" ? status::red : status::amber, {}});
    }
    if (row->cardUnpaid) l.tags.push_back({"Card not paid", status::amber, qs("consulting.cardUnpaid." + e.entryId)});
    if (const auto pregnancy = pregnancies_.find(e.patientId); pregnancy != pregnancies_.end()) {
      for (QueueLine::TagLook& t : pregnancyTags(pregnancy->second, e.entryId)) l.tags.push_back(std::move(t));
    }
    l.visit = row->visit ? qs(visitTypeLabel(row->visit->type)) : QString();
    l.wait = qs(formatWait(row->wait.waited));
    l.status = qs(queueStatusLabel(e.status));
    l.statusColour = queueStatusColour(e.status);
    l.emergency = e.priority == "emergency";
    l.open = isOpenEntry(e.status);
    l.inRoom = e.status == "in_room";
    // The name used in the "Mark as seen?" question, so it falls back to the ticket number and is
    // not left blank like l.name.
    l.askName = patient ? qs(patient->fullName()) : qs(e.ticketNumber);
    out.push_back(std::move(l));
  }
  return out;
}

// `kept` is a reference to the member pointer: the first call makes the table and connects it,
// later calls only replace its lines. Connecting outside the branch would run each action once
// more after every redraw.
QueueLinesView* ConsultingScreen::queueView(QueueLinesView*& kept, const std::vector<const QueueRow*>& rows,
                                            bool numbered, const char* key) {
  if (!kept) {
    kept = new QueueLinesView;
    kept->setObjectName(key);
    QueueLinesView* view = kept;
    connect(view, &QueueLinesView::acted, this, [this, view](int row, DoctorQueueAction action) {
      // The lines may have been replaced since the table was drawn, so the row is checked before
      // it is read.
      if (row < 0 || row >= view->lines()->rowCount()) return;
      // Acted on after the event: what follows may rebuild the page.
      const QueueLine line = view->lines()->line(row);
      // The line is captured by value, so a reload before this turn cannot shift the action to
      // another patient in the same row.
      QTimer::singleShot(0, this, [this, line, action] { act(line, action); });
    });
  }
  kept->setLines(queueLines(rows, numbered));
  return kept;
}

// Opening a patient or a consultation is handed to the owner's callbacks, which may be unset; the
// other two change the queue through the model and end in a reload.
void ConsultingScreen::act(const QueueLine& line, DoctorQueueAction action) {
  const std::string entryId = line.entryId;
  switch (action) {
    case DoctorQueueAction::patient:
      if (actions_.openPatient) actions_.openPatient(line.patientId);
      break;
    case DoctorQueueAction::inRoom:
      run([this, entryId] { model_.inRoom(entryId); });
      break;
    case DoctorQueueAction::consult:
      if (actions_.openConsultation) actions_.openConsultation(line.visitId);
      break;
    case DoctorQueueAction::done:
      markDone(entryId, line.visitId, line.askName);
      break;
  }
}

namespace {

// The remote table's column widths, one list for its header and its lines;
// the patient's name takes the room left, and the actions what their longest
// row needs, no less than the last width here.
constexpr std::array<std::optional<int>, 7> kRemoteColumns{80, 130, std::nullopt, 150, 200, 120, 120};
// Added to the fixed columns to give the table's width, since the name column has no width of its
// own.
constexpr int kRemoteNameLeast = 160;

}  // namespace

// The buttons come ready made because remoteCard() must measure those of all rows before it lays
// out any line; `actionsWidth` is the same for the header and each line.
QWidget* ConsultingScreen::remoteLine(const Teleconsultation& t, QWidget* actions, int actionsWidth) {
  const std::string bookingId = t.booking.bookingId;
  const std::string state = t.status();
  const RemoteState shownState = remoteState(state);
  QString time;
  // A start time that cannot be parsed leaves the cell empty; let through, the exception would
  // stop the whole page from being drawn.
  try {
    if (!t.booking.startsAt.empty()) time = qs(formatClock(parseTime(t.booking.startsAt)));
  } catch (const std::exception&) {
  }
  const std::optional<PatientSummary> patient = summaryOf(t.patient);
  QWidget* name = nullptr;
  if (auto shownName = remotePatientName(t)) {
    // Left-aligned and cut at its end, as in the queue, never at both ends.
    auto* b = new ElidedButton(qs(*shownName));
    b->setObjectName(qs("consulting.remote.patient." + bookingId));
    const std::string patientId = t.booking.patientId;
    connect(b, &QPushButton::clicked, this, [this, patientId] {
      if (actions_.openPatient) actions_.openPatient(patientId);
    });
    name = b;
  } else {
    name = plainLabel("Patient not on this device yet");
  }
  const auto doctor = staffNames_.find(t.booking.doctorUserId);
  QLabel* link = plainLabel(t.link ? qs(t.link->url) : QString("No link yet"));
  link->setObjectName(qs("consulting.remote.link." + bookingId));
  if (!t.link) link->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  link->setWordWrap(true);

  const auto& w = kRemoteColumns;
  auto* line = new TableLine({{figureLabel(time, 13, 500, colour::ink), w[0]},
                              {hospitalNumberCell(patient), w[1]},
                              {name, w[2]},
                              {plainLabel(doctor != staffNames_.end() ? qs(doctor->second) : QString()), w[3]},
                              {link, w[4]},
                              {new QueueStatusChip(qs(shownState.label), shownState.colour), w[5]},
                              {actions, actionsWidth}});
  return keyed(line, qs("consulting.remote." + bookingId));
}

// remoteButtons() decides which actions a booking offers and in what order; this only maps each
// stem to a button.
QWidget* ConsultingScreen::remoteActions(const Teleconsultation& t) {
  const std::string bookingId = t.booking.bookingId;
  auto* actions = new QWidget;
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  for (const std::string& stem : remoteButtons(t)) {
    const QString key = qs("consulting.remote." + stem + "." + bookingId);
    QPushButton* b = nullptr;
    if (stem == "join") {
      b = button(ButtonKind::filled, "Join", key);
      const std::string url = t.link ? t.link->url : std::string();
      connect(b, &QPushButton::clicked, this, [this, url] { model_.openLink(url); });
    } else if (stem == "setLink") {
      b = button(ButtonKind::text, t.link ? "Change link" : "Set link", key);
      // Captures a copy of the consultation, because a reload replaces remote_ while the button
      // may still be on screen.
      connect(b, &QPushButton::clicked, this, [this, t] { setLink(t); });
    } else if (stem == "open") {
      b = button(ButtonKind::text, "Consultation", key);
      const std::string visitId = t.visit ? t.visit->visitId : std::string();
      connect(b, &QPushButton::clicked, this, [this, visitId] {
        if (actions_.openConsultation) actions_.openConsultation(visitId);
      });
    } else {
      // Takes every remaining stem, and whatever is not "done" is recorded as "no_show". A new
      // stem therefore needs a branch of its own above.
      const std::string outcome = stem == "done" ? "done" : "no_show";
      b = button(ButtonKind::text, stem == "done" ? "Done" : "Did not attend", key);
      connect(b, &QPushButton::clicked, this, [this, bookingId, outcome] {
        run([this, bookingId, outcome] { model_.markTeleAttended(bookingId, outcome); });
      });
    }
    row->addWidget(b);
  }
  row->addStretch(1);
  return actions;
}

QWidget* ConsultingScreen::remoteCard() {
  auto* card = new QFrame;
  card->setObjectName("consulting.remote");
  card->setProperty("card", true);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(heading("Remote consultations today"));
  QLabel* note = plainLabel(
      "Join opens the hospital's meeting link in the browser. Write the note and prescription in the consultation as "
      "for any visit; a controlled drug cannot be prescribed remotely.");
  note->setWordWrap(true);
  note->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  column->addWidget(note);
  // Wide enough for the longest row of buttons, so that none is squeezed until
  // its word is cut, and no wider, so that the status keeps its room at 1280.
  std::vector<QWidget*> actions;
  // Starts from the least width: rows that need 110, 240 and 180 give 240, while rows that all
  // need less than 120 give 120.
  int actionsWidth = *kRemoteColumns[6];
  for (const Teleconsultation& t : remote_) {
    actions.push_back(remoteActions(t));
    // Polished under the screen first, so that the theme's padding counts.
    actions.back()->setParent(this);
    actions.back()->ensurePolished();
    actionsWidth = std::max(actionsWidth, actions.back()->sizeHint().width());
  }
  const auto& w = kRemoteColumns;
  std::vector<QWidget*> lines{new TableHeader({{"Time", w[0]},
                                               {"Hospital No.", w[1]},
                                               {"Patient", w[2]},
                                               {"Doctor", w[3]},
                                               {"Link", w[4]},
                                               {"Status", w[5]},
                                               {"Action", actionsWidth}})};
  // actions[i] was built from remote_[i], so both must keep the same order.
  for (std::size_t i = 0; i < remote_.size(); ++i) lines.push_back(remoteLine(remote_[i], actions[i], actionsWidth));
  // As wide as its columns and some room for the name: a fixed figure would hide the
  // status on a 1280 pixel window though the columns fit.
  auto* table = new TableFrame(TableFrame::fixedWidthOf(lines.front()) + kRemoteNameLeast, lines);
  // The doctor, the hospital number, the status and then the link give way before the name and
  // the actions.
  table->setGivingWay({3, 1, 5, 4});
  // At 640 the name narrows further, cut with "…", before the actions scroll out of sight.
  table->setFlexibleLeast(64);
  column->addWidget(table);
  return card;
}

// A table taken out of the layout is still a child of the card and would stay visible where it
// last stood. An index below 0 means that this redraw did not put it back.
void ConsultingScreen::hideUnplacedViews() {
  for (QueueLinesView* view : {mineView_, seenView_}) {
    if (view && body_->indexOf(view) < 0) view->hide();
  }
}

void ConsultingScreen::redraw() {
  ++builds_;
  drawn_ = inputs();
  // Taken before anything is replaced; both ways out of this method must call restore().
  const KeptPlace place(column_->parentWidget());
  QWidget* newHeader = header();
  auto* newBanner = new StalenessBanner(model_.host().staleness());
  if (header_) {
    // replaceWidget() returns the old layout item, which the caller owns; deleting it does not
    // delete the widget, which is dealt with below.
    delete column_->replaceWidget(header_, newHeader);
    delete column_->replaceWidget(banner_, newBanner);
    // Out of the tree at once, gone once the event that led here is done.
    for (QWidget* old : {header_, banner_}) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();
    }
  } else {
    // Positions 0 and 1 put header and banner above the error line and the card, which the
    // constructor has already added.
    column_->insertWidget(0, newHeader);
    column_->insertWidget(1, newBanner);
  }
  header_ = newHeader;
  banner_ = newBanner;
  errorLine_->setError(error_ ? std::optional<QString>(qs(*error_)) : std::nullopt);

  // The queue's tables outlive the redraw: read into the rows they have, they
  // keep the current row and the place scrolled to.
  // Those that stay are not hidden meanwhile: shown again, a table of many
  // rows lays itself out afresh.
  for (QueueLinesView* view : {mineView_, seenView_}) {
    // Must come before clearLayout(), so that the kept tables are no longer in the layout when it
    // is emptied.
    if (view) body_->removeWidget(view);
  }
  clearLayout(body_);
  if (loading_) {
    body_->addWidget(progressIndicator("consulting.progress"), 0, Qt::AlignCenter);
    hideUnplacedViews();
    place.restore();
    return;
  }
  body_->addWidget(heading("My queue"));
  const std::vector<const QueueRow*> mine = myQueueRows(rows_);
  if (mine.empty()) {
    QLabel* empty = plainLabel("Nobody is waiting. Patients appear here when reception sends them to this department.",
                               "consulting.empty");
    empty->setWordWrap(true);
    empty->setStyleSheet("color: " + hexOf(colour::muted) + ";");
    body_->addWidget(empty);
  } else {
    body_->addWidget(queueView(mineView_, mine, true, "consulting.queue"));
    // An earlier redraw with an empty queue may have hidden it.
    mineView_->show();
  }
  std::vector<const QueueRow*> seen = seenTodayRows(rows_);
  if (!seen.empty()) {
    // The count is taken before the list is cut below, so the heading gives everyone seen even
    // when fewer rows are shown.
    body_->addWidget(heading(QString("Seen today (%1)").arg(seen.size()), "consulting.seen"));
    if (seen.size() > kSeenTodayShown) seen.resize(kSeenTodayShown);
    body_->addWidget(queueView(seenView_, seen, false, "consulting.seenQueue"));
    seenView_->show();
  }
  if (!remote_.empty()) body_->addWidget(remoteCard());
  hideUnplacedViews();
  place.restore();
}

}  // namespace morvanta::consulting
