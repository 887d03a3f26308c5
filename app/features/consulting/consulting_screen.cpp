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
#include "features/consulting/consulting_rules.h"
#include "features/consulting/consulting_widgets.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/consulting/foot_messages.h"
#include "features/maternity/maternity_lines.h"
#include "features/reception/reception_rules.h"
#include "features/reception/reception_widgets.h"
#include "support/plain_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"

namespace morvanta {

namespace {

constexpr const char* kView = "consulting.record.view";
// The emergency red at 5 % over the card's white.
constexpr Argb kEmergencyTint = 0xFFFEF6F6;

QLabel* heading(const QString& text, const char* key = nullptr) {
  QLabel* l = styledLabel(text, "title");
  if (key) l->setObjectName(key);
  return l;
}

QLabel* syncing() {
  QLabel* l = plainLabel("syncing\u2026");
  l->setStyleSheet("color: #64748B; font-size: 11px;");
  return l;
}

QWidget* hospitalNumberCell(const std::optional<PatientSummary>& p) {
  if (!p) return syncing();
  return new HospitalNumber(p->hospitalNumber);
}

// An open pregnancy, in blue with its weeks, then every risk in red, in the
// order the booking dialog offers them: none is left for the doctor to look up.
std::vector<QWidget*> pregnancyTags(const PregnancyItem& item, const std::string& entryId) {
  std::string label = "Antenatal";
  if (item.gestationWeeks) label += ", " + std::to_string(*item.gestationWeeks) + " weeks";
  auto* antenatal = new Tag(qs(label), reception_colour::blue);
  antenatal->setObjectName(qs("consulting.antenatal." + entryId));
  std::vector<QWidget*> tags{antenatal};
  const auto risk = [&](const std::string& text) {
    auto* t = new Tag(qs(text), reception_colour::red);
    t->setObjectName(qs("consulting.risk." + entryId));
    tags.push_back(t);
  };
  const std::set<std::string> held(item.risks.begin(), item.risks.end());
  std::set<std::string> listed;
  for (const auto& [key, text] : maternityRiskLabels()) {
    if (held.contains(key)) risk(text);
    listed.insert(key);
  }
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
  timer_ = new QTimer(this);
  timer_->setInterval(kReloadMs);
  reloadOn(timer_, &QTimer::timeout, this, &ConsultingScreen::reload);
  messages_ = new FootMessages(this);
  const EffectivePermissions permissions = model_.host().permissions();
  if (!permissions.allows(kView)) {
    outer->addWidget(new PermissionRefused(kView, permissions, "open the Consulting module."));
    return;
  }
  const std::vector<QueueDepartment> departments = model_.departments();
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

  reloadOn(&model_, &EngineConsultingModel::changed, this, &ConsultingScreen::scheduleReload);
  timer_->start();
  redraw();
  QTimer::singleShot(0, this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Consulting"));
    reload();
  });
}

void ConsultingScreen::scheduleReload() {
  if (reloadPending_) return;
  reloadPending_ = true;
  QTimer::singleShot(0, this, [this] {
    reloadPending_ = false;
    reload();
  });
}

void ConsultingScreen::setDepartment(const std::optional<std::string>& department) {
  department_ = department;
  reload();
}

void ConsultingScreen::reload() {
  guardedReload(this, [&] {
    if (!body_ || !model_.host().permissions().allows(kView)) return;
    ++reloads_;
    std::vector<QueueRow> rows = model_.queue(department_);
    std::map<std::string, PregnancyItem> pregnancies = model_.openPregnancies(rows);
    std::vector<Teleconsultation> remote = model_.teleconsultations();
    std::map<std::string, std::string> names;
    if (!remote.empty()) names = model_.staffNames();
    rows_ = std::move(rows);
    pregnancies_ = std::move(pregnancies);
    remote_ = std::move(remote);
    staffNames_ = std::move(names);
    loading_ = false;
    if (drawn_ && *drawn_ == inputs()) return;
    redraw();
  });
}

ConsultingScreen::Inputs ConsultingScreen::inputs() const {
  std::vector<RowOnShow> rows;
  for (const QueueRow& r : rows_) {
    rows.emplace_back(r.entry, r.visit, r.patient, r.wait.position, formatWait(r.wait.waited), r.cardUnpaid);
  }
  PregnancyOnShow pregnancies;
  for (const auto& [patientId, item] : pregnancies_) pregnancies[patientId] = {item.gestationWeeks, item.risks};
  return {std::move(rows), std::move(pregnancies), remote_, staffNames_, department_, error_,
          presentStaleness(model_.host().staleness()), loading_};
}

void ConsultingScreen::run(const std::function<void()>& action) {
  QPointer<ConsultingScreen> alive(this);
  auto call = [&] { action(); };
  auto outcome = attemptClinical(call);
  if (!alive) return;
  error_ = outcome.error ? std::optional<std::string>(outcome.error->message) : std::nullopt;
  reload();
}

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
                      if (confirmed && alive) run([this, entryId] { model_.done(entryId); });
                    });
}

void ConsultingScreen::callNext() {
  if (!department_) return;
  const std::string department = *department_;
  QPointer<ConsultingScreen> alive(this);
  auto call = [&] { return model_.callNext(department); };
  auto outcome = attemptClinical(call);
  if (!alive) return;
  error_ = outcome.error ? std::optional<std::string>(outcome.error->message) : std::nullopt;
  if (!outcome.error && outcome.value && !*outcome.value) messages_->post("Nobody is waiting in this department.");
  reload();
}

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

QWidget* ConsultingScreen::header() {
  const std::vector<QueueDepartment> departments = model_.departments();
  auto* chooser = new QComboBox;
  chooser->setObjectName("consulting.department");
  chooser->setPlaceholderText("All departments");
  chooser->addItem("All departments");
  for (const QueueDepartment& d : departments) chooser->addItem(qs(d.name), qs(d.code));
  int at = 0;
  if (department_) {
    at = chooser->findData(qs(*department_));
    if (at < 0) {
      // A filter the settings no longer name keeps its code on show.
      chooser->addItem(qs(*department_), qs(*department_));
      at = chooser->count() - 1;
    }
  }
  chooser->setCurrentIndex(at);
  connect(chooser, &QComboBox::activated, this, [this, chooser](int index) {
    const QVariant code = chooser->itemData(index);
    QTimer::singleShot(0, this, [this, code] {
      setDepartment(code.isValid() ? std::optional<std::string>(code.toString().toStdString()) : std::nullopt);
    });
  });
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "consulting.refresh");
  connect(refresh, &QPushButton::clicked, this, &ConsultingScreen::reload);
  QPushButton* next = button(ButtonKind::filled, "Call next", "consulting.callNext");
  next->setEnabled(department_.has_value());
  connect(next, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ConsultingScreen::callNext); });
  auto* h = new ScreenHeader("Consulting", qs(consultingSubtitle(rows_, department_, departments)),
                             {chooser, refresh, next});
  h->setObjectName("consulting.header");
  return h;
}

QWidget* ConsultingScreen::queueLine(const QueueRow& row, std::optional<int> number) {
  const QueueEntry& e = row.entry;
  const std::optional<PatientSummary> patient = summaryOf(row.patient);
  const bool open = isOpenEntry(e.status);

  auto* ticket = figureLabel(qs(e.ticketNumber), 13, 500, 0xFF0F172A);
  // The name has the whole width of its column; the tags go under it, so that
  // they never squeeze the name down to its first letters.
  auto* who = new QWidget;
  auto* whoColumn = new QVBoxLayout(who);
  whoColumn->setContentsMargins(0, 0, 0, 0);
  whoColumn->setSpacing(2);
  if (patient) {
    auto* name = new ElidedButton(qs(patient->fullName()));
    name->setObjectName(qs("consulting.patient." + e.entryId));
    const std::string patientId = e.patientId;
    connect(name, &QPushButton::clicked, this, [this, patientId] {
      if (actions_.openPatient) actions_.openPatient(patientId);
    });
    whoColumn->addWidget(name);
  } else {
    whoColumn->addWidget(plainLabel("Patient not on this device yet"));
  }
  std::vector<QWidget*> tags;
  if (auto tag = priorityTag(e.priority)) {
    tags.push_back(new Tag(qs(*tag), e.priority == "emergency" ? reception_colour::red : reception_colour::amber));
  }
  if (row.cardUnpaid) {
    auto* unpaid = new Tag("Card not paid", reception_colour::amber);
    unpaid->setObjectName(qs("consulting.cardUnpaid." + e.entryId));
    tags.push_back(unpaid);
  }
  if (const auto pregnancy = pregnancies_.find(e.patientId); pregnancy != pregnancies_.end()) {
    for (QWidget* t : pregnancyTags(pregnancy->second, e.entryId)) tags.push_back(t);
  }
  if (!tags.empty()) {
    // They wrap under one another where the column is narrow, never widening the row.
    auto* tagBox = new QWidget;
    auto* tagFlow = new FlowLayout(tagBox, 6);
    for (QWidget* t : tags) tagFlow->addWidget(t);
    whoColumn->addWidget(tagBox);
  }

  const auto day = facilityDay(model_.now(), model_.host().settings());
  auto* actions = new QWidget;
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(4);
  const std::string entryId = e.entryId;
  const std::string visitId = e.visitId;
  auto openIt = [this, visitId] {
    if (actions_.openConsultation) actions_.openConsultation(visitId);
  };
  if (open) {
    // Once the patient is in the room "In room" goes, but its place stays:
    // the next click where "Consultation" stood must not land on "Done".
    QPushButton* in = button(ButtonKind::text, "In room", qs("consulting.inRoom." + entryId));
    connect(in, &QPushButton::clicked, this, [this, entryId] { run([this, entryId] { model_.inRoom(entryId); }); });
    QSizePolicy keepPlace = in->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    in->setSizePolicy(keepPlace);
    actionRow->addWidget(in);
    if (e.status == "in_room") in->hide();
    QPushButton* consult = button(ButtonKind::filled, "Consultation", qs("consulting.open." + entryId));
    connect(consult, &QPushButton::clicked, this, openIt);
    actionRow->addWidget(consult);
    QPushButton* done = button(ButtonKind::text, "Done", qs("consulting.done." + entryId));
    const QString name = patient ? qs(patient->fullName()) : qs(e.ticketNumber);
    connect(done, &QPushButton::clicked, this, [this, entryId, visitId, name] { markDone(entryId, visitId, name); });
    actionRow->addWidget(done);
  } else {
    QPushButton* again = button(ButtonKind::text, "Open", qs("consulting.open." + entryId));
    connect(again, &QPushButton::clicked, this, openIt);
    actionRow->addWidget(again);
  }
  actionRow->addStretch(1);

  auto* line = new TableLine(
      {{plainLabel(number ? QString::number(*number) : QString()), 36},
       {ticket, 104},
       {hospitalNumberCell(patient), 130},
       {who, std::nullopt},
       {plainLabel(patient ? qs(ageAndSex(*patient, day)) : QString()), 110},
       {plainLabel(row.visit ? qs(visitTypeLabel(row.visit->type)) : QString()), 110},
       {plainLabel(open ? qs(formatWait(row.wait.waited)) : QString()), 100},
       {new QueueStatusChip(qs(queueStatusLabel(e.status)), queueStatusColour(e.status)), 110},
       {actions, 270}},
      e.priority == "emergency" ? std::optional<Argb>(kEmergencyTint) : std::nullopt);
  return keyed(line, qs("consulting.row." + entryId));
}

QWidget* ConsultingScreen::queueTable(const std::vector<const QueueRow*>& rows, bool numbered) {
  std::vector<QWidget*> lines{new TableHeader({{"#", 36},
                                               {"Ticket", 104},
                                               {"Hospital No.", 130},
                                               {"Patient", std::nullopt},
                                               {"Age / Sex", 110},
                                               {"Visit", 110},
                                               {"Wait", 100},
                                               {"Status", 110},
                                               {"Action", 270}})};
  int n = 0;
  for (const QueueRow* r : rows) lines.push_back(queueLine(*r, numbered ? std::optional<int>(++n) : std::nullopt));
  auto* table = new TableFrame(1240, lines);
  // The visit type, age and sex, the place, the wait and the status give way first; narrower
  // still, as in a 640 pixel window, the hospital number and then the ticket go too, so that
  // the name keeps its room and every row's actions stay in sight.
  table->setGivingWay({5, 4, 0, 6, 7, 2, 1});
  return table;
}

namespace {

// The remote table's column widths, one list for its header and its lines;
// the patient's name takes the room left, and the actions what their longest
// row needs, no less than the last width here.
constexpr std::array<std::optional<int>, 7> kRemoteColumns{80, 130, std::nullopt, 150, 200, 120, 120};
constexpr int kRemoteNameLeast = 160;

}  // namespace

QWidget* ConsultingScreen::remoteLine(const Teleconsultation& t, QWidget* actions, int actionsWidth) {
  const std::string bookingId = t.booking.bookingId;
  const std::string state = t.status();
  const RemoteState shownState = remoteState(state);
  QString time;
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
  if (!t.link) link->setStyleSheet("color: #64748B;");
  link->setWordWrap(true);

  const auto& w = kRemoteColumns;
  auto* line = new TableLine({{figureLabel(time, 13, 500, 0xFF0F172A), w[0]},
                              {hospitalNumberCell(patient), w[1]},
                              {name, w[2]},
                              {plainLabel(doctor != staffNames_.end() ? qs(doctor->second) : QString()), w[3]},
                              {link, w[4]},
                              {new QueueStatusChip(qs(shownState.label), shownState.colour), w[5]},
                              {actions, actionsWidth}});
  return keyed(line, qs("consulting.remote." + bookingId));
}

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
      connect(b, &QPushButton::clicked, this, [this, t] { setLink(t); });
    } else if (stem == "open") {
      b = button(ButtonKind::text, "Consultation", key);
      const std::string visitId = t.visit ? t.visit->visitId : std::string();
      connect(b, &QPushButton::clicked, this, [this, visitId] {
        if (actions_.openConsultation) actions_.openConsultation(visitId);
      });
    } else {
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
  note->setStyleSheet("color: #64748B;");
  column->addWidget(note);
  // Wide enough for the longest row of buttons, so that none is squeezed until
  // its word is cut, and no wider, so that the status keeps its room at 1280.
  std::vector<QWidget*> actions;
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

void ConsultingScreen::redraw() {
  ++builds_;
  drawn_ = inputs();
  const KeptPlace place(column_->parentWidget());
  QWidget* newHeader = header();
  auto* newBanner = new StalenessBanner(model_.host().staleness());
  if (header_) {
    delete column_->replaceWidget(header_, newHeader);
    delete column_->replaceWidget(banner_, newBanner);
    // Out of the tree at once, gone once the event that led here is done.
    for (QWidget* old : {header_, banner_}) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();
    }
  } else {
    column_->insertWidget(0, newHeader);
    column_->insertWidget(1, newBanner);
  }
  header_ = newHeader;
  banner_ = newBanner;
  errorLine_->setError(error_ ? std::optional<QString>(qs(*error_)) : std::nullopt);

  clearLayout(body_);
  if (loading_) {
    body_->addWidget(progressIndicator("consulting.progress"), 0, Qt::AlignCenter);
    place.restore();
    return;
  }
  body_->addWidget(heading("My queue"));
  const std::vector<const QueueRow*> mine = myQueueRows(rows_);
  if (mine.empty()) {
    QLabel* empty = plainLabel("Nobody is waiting. Patients appear here when reception sends them to this department.",
                               "consulting.empty");
    empty->setWordWrap(true);
    empty->setStyleSheet("color: #64748B;");
    body_->addWidget(empty);
  } else {
    body_->addWidget(queueTable(mine, true));
  }
  std::vector<const QueueRow*> seen = seenTodayRows(rows_);
  if (!seen.empty()) {
    body_->addWidget(heading(QString("Seen today (%1)").arg(seen.size()), "consulting.seen"));
    if (seen.size() > kSeenTodayShown) seen.resize(kSeenTodayShown);
    body_->addWidget(queueTable(seen, false));
  }
  if (!remote_.empty()) body_->addWidget(remoteCard());
  place.restore();
}

}  // namespace morvanta
