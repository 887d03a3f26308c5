/*
 * Shows one day's appointments for one calendar, with the week to pick from and the patients'
 * requests above, and carries out what is chosen on them. reload() reads the day from the model
 * into members and calls redraw() if something differs; redraw() throws the page away and builds
 * it again from those members. Writes go through run() or answer(), which report a failure and
 * then reload. Since a reload can delete the widgets and replace the rows, handlers keep copies of
 * ids and use a guarded pointer after anything that may outlast the screen.
 */
#include "features/reception/appointments_screen.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "core/format.h"
#include "core/text.h"
#include "features/reception/appointment_rules.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/new_visit_dialog.h"
#include "features/reception/reception_widgets.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/status_chip.h"
#include "widgets/page_parts.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline reception {

namespace {

Instant plusDays(Instant day, int n) { return day + std::chrono::days(n); }

// Gives nothing for a start that cannot be read, so the reschedule picker can fall back to another
// time.
std::optional<Instant> startOf(const Appointment& a) {
  try {
    return parseTime(a.startsAt);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString clockOf(const std::string& stored) {
  const std::optional<Instant> at = stored.empty() ? std::nullopt : std::optional(parseTime(stored));
  return at ? qs(formatClock(*at)) : QString();
}

// An appointment's line: its time, who and what, then the status and Actions. Where one line
// would cut the name, the type or the clinician short, the status and Actions go on a line of
// their own under it, which leaves the rest of the width to who and what.
class AppointmentLine : public QFrame {
 public:
  // `what` are the parts on the line under the name; cut to the room they are given, they
  // count at their whole width.
  AppointmentLine(QWidget* time, QWidget* who, std::vector<QWidget*> what, std::vector<QWidget*> trail)
      : time_(time), who_(who), what_(std::move(what)), trail_(std::move(trail)) {
    // The time and the name block are the first two items of the top line and stay there;
    // arrange() counts on that when it clears the rest.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(4);
    top_ = new QHBoxLayout;
    top_->setSpacing(10);
    column->addLayout(top_);
    tail_ = new QHBoxLayout;
    tail_->setSpacing(10);
    column->addLayout(tail_);
    top_->addWidget(time_);
    top_->addWidget(who_, 1);
    arrange(false);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    // Starts at minus one gap, as each part adds a gap in front of itself: parts of 80, 100 and 40
    // give 240, their 220 and the two gaps between them.
    int whole = -10;
    for (QWidget* w : what_) whole += 10 + w->sizeHint().width();
    // The 20 is the left and right margin, the 10 the gap after the time. With a time of 40 and a
    // block of 240 this is 310, and trailing widgets of 80 and 70 bring it to 480; below that
    // width the line splits in two.
    int needed = 20 + time_->sizeHint().width() + 10 + std::max(who_->sizeHint().width(), whole);
    for (QWidget* w : trail_) needed += 10 + w->sizeHint().width();
    const bool narrow = width() < needed;
    // Rearranges just when the answer flips, so ordinary resizing leaves the layouts alone.
    if (narrow != narrow_) arrange(narrow);
  }

 private:
  // Moves the trailing widgets between the two lines. Deleting what takeAt() returns removes the
  // layout's item and not the widget, which is then added again below. The second line is emptied
  // completely, so its stretch does not pile up.
  void arrange(bool narrow) {
    narrow_ = narrow;
    while (top_->count() > 2) delete top_->takeAt(2);
    while (tail_->count() > 0) delete tail_->takeAt(0);
    // Pushes the status and Actions to the right edge of their own line.
    if (narrow) tail_->addStretch(1);
    for (QWidget* w : trail_) (narrow ? tail_ : top_)->addWidget(w);
  }

  QWidget* time_;
  QWidget* who_;
  std::vector<QWidget*> what_;
  std::vector<QWidget*> trail_;
  bool narrow_ = false;
  QHBoxLayout* top_;
  QHBoxLayout* tail_;
};

}  // namespace

AppointmentsScreen::AppointmentsScreen(EngineShellModel& shell, EngineReceptionModel& model,
                                       std::function<void(const std::string&)> openPatient,
                                       std::optional<PatientSummary> bookFor, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), openPatient_(std::move(openPatient)), day_(dayOnly(model.now())) {
  setObjectName("appointments");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const EffectivePermissions permissions = model_.host().permissions();
  allowed_ = permissions.allows("reception.appointment.view");
  // Returns before the column, the signal and the timer are set up: a refused screen shows the
  // refusal and reads nothing.
  if (!allowed_) {
    outer->addWidget(
        new PermissionRefused("reception.appointment.view", permissions, "see the appointment calendar."));
    return;
  }
  column_ = scrollingPage(outer);
  reloadOn(&model_, &EngineReceptionModel::changed, this, &AppointmentsScreen::reload);
  // Puts the page up with what is held so far; the reading waits for the timer below.
  redraw();
  // Runs once the event loop is back, and not at all if the screen is gone by then, because `this`
  // is the timer's context.
  QTimer::singleShot(0, this, [this, bookFor] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Reception - Appointments"));
    // Has to come before the booking below, which hands clinicians_ to the dialog.
    reload();
    // Opened to book for a patient: the dialog follows the first frame.
    if (bookFor) book(std::nullopt, bookFor);
  });
}

// Made anew at each call, so a change of the clinicians or the settings shows up at the next
// redraw.
std::vector<AppointmentCalendar> AppointmentsScreen::calendars() const {
  return calendarsOf(clinicians_, model_.host().settings());
}

// For Everyone both the clinician and the resource are empty.
std::vector<Slot> AppointmentsScreen::slotsShown() {
  return model_.slotsOn(day_, calendar_.clinicianUserId, calendar_.resource);
}

void AppointmentsScreen::reload() {
  guardedReload(this, [&] {
    // Both the right found at opening and the one held now must allow it before anything is read.
    if (!allowed_ || !model_.host().permissions().allows("reception.appointment.view")) return;
    ++reloads_;
    // Everything is read into locals first. If one read throws, the members still belong together
    // and the page matches them.
    std::vector<AppointmentRow> rows = model_.appointmentsOn(day_);
    std::vector<Clinician> clinicians = model_.clinicians();
    std::vector<AppointmentRequestItem> requests = model_.appointmentRequests();
    std::vector<Slot> daySlots = slotsShown();
    const bool manage = model_.host().permissions().allows("reception.appointment.manage");
    // Part of the comparison below so that the page is redrawn when the date turns, which moves
    // the mark for today in the week. The manage right is compared for the same reason: it decides
    // which buttons there are.
    const std::string today = dayKey(dayOnly(model_.now()));
    // Most notices (a sync, a background step) change nothing on this day: the page stays
    // as it is, under the pointer.
    if (!loading_ && rows == rows_ && clinicians == clinicians_ && requests == requests_ && daySlots == slots_ &&
        manage == manage_ && today == todayKey_) {
      return;
    }
    rows_ = std::move(rows);
    clinicians_ = std::move(clinicians);
    requests_ = std::move(requests);
    slots_ = std::move(daySlots);
    manage_ = manage;
    todayKey_ = today;
    // Cleared before the redraw, which would otherwise put up the progress indicator again.
    loading_ = false;
    redraw();
  });
}

void AppointmentsScreen::go(Instant day) {
  day_ = day;
  // Shows the progress indicator, and also makes reload() redraw when the new day reads the same
  // as the old one, such as two days with nothing on them; without it the indicator would stay.
  loading_ = true;
  redraw();
  reload();
}

void AppointmentsScreen::chooseCalendar(const std::string& key) {
  // A key that is no longer in the list leaves the calendar as it was.
  for (const AppointmentCalendar& c : calendars()) {
    if (c.key == key) {
      calendar_ = c;
      break;
    }
  }
  // rows_ holds the whole day for everyone and redraw() filters it, so only the slots are asked
  // for again.
  slots_ = slotsShown();
  redraw();
}

void AppointmentsScreen::redraw() {
  // A refused screen has no column to draw in.
  if (!column_) return;
  // Takes the scroll position before the page is cleared; restore() at the end puts it back once
  // the new content is there.
  const KeptPlace place(column_->parentWidget());
  clearLayout(column_);
  const bool manage = model_.host().permissions().allows("reception.appointment.manage");
  // The subtitle counts these, so its number is the calendar's and not the whole day's.
  const std::vector<AppointmentRow> shown = rowsOf(rows_, calendar_);
  std::vector<QWidget*> actions;
  if (manage) {
    QPushButton* bookButton = button(ButtonKind::filled, "Book Appointment", "appointments.book");
    connect(bookButton, &QPushButton::clicked, this, [this] { book(std::nullopt, std::nullopt); });
    actions.push_back(bookButton);
  }
  column_->addWidget(
      new ScreenHeader("Appointments", qs(appointmentsSubtitle(shown.size(), day_, calendar_)), actions));
  column_->addWidget(new StalenessBanner(model_.host().staleness()));
  if (!requests_.empty()) column_->addWidget(requestsCard());

  auto* card = new QFrame;
  card->setProperty("card", true);
  auto* inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(16, 16, 16, 16);
  inCard->setSpacing(12);
  auto* nav = new QHBoxLayout;
  QPushButton* previous = button(ButtonKind::outlined, "\u2039", "appointments.prevWeek");
  previous->setToolTip("Previous week");
  QPushButton* next = button(ButtonKind::outlined, "\u203A", "appointments.nextWeek");
  next->setToolTip("Next week");
  previous->setFixedWidth(40);
  next->setFixedWidth(40);
  QPushButton* today = button(ButtonKind::text, "Today", "appointments.today");
  // Seven days either way keep the same weekday in view.
  connect(previous, &QPushButton::clicked, this, [this] { go(plusDays(day_, -7)); });
  connect(next, &QPushButton::clicked, this, [this] { go(plusDays(day_, 7)); });
  // The time is asked at the click, as the page may have been open since yesterday.
  connect(today, &QPushButton::clicked, this, [this] { go(dayOnly(model_.now())); });
  auto* chooser = new QComboBox;
  chooser->setObjectName("appointments.calendar");
  for (const AppointmentCalendar& c : calendars()) chooser->addItem(qs(c.label), qs(c.key));
  // findData() gives -1 for a calendar that has gone, and the maximum turns that into 0, which is
  // Everyone.
  chooser->setCurrentIndex(std::max(0, chooser->findData(qs(calendar_.key))));
  connect(chooser, &QComboBox::activated, this, [this, chooser](int index) {
    // Read now, because the redraw that follows deletes the combo box.
    const std::string key = chooser->itemData(index).toString().toStdString();
    // The list goes with the redraw: choose once this signal is over.
    QTimer::singleShot(0, this, [this, key] { chooseCalendar(key); });
  });
  // The week between its arrows, then today and the calendar; on a narrow
  // screen the calendar goes under the week.
  nav->addWidget(previous);
  nav->addWidget(weekStrip(), 1);
  nav->addWidget(next);
  inCard->addLayout(nav);
  auto* choices = new QHBoxLayout;
  choices->addWidget(today);
  choices->addStretch(1);
  choices->addWidget(chooser);
  inCard->addLayout(choices);
  if (loading_) {
    inCard->addWidget(progressIndicator("appointments.progress"), 0, Qt::AlignCenter);
  } else {
    inCard->addWidget(dayView());
  }
  column_->addWidget(card);
  column_->addStretch(1);
  place.restore();
}

QWidget* AppointmentsScreen::weekStrip() {
  auto* strip = new QWidget;
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  static const char* const kShort[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // The strip runs from the Monday of the day shown, so choosing a day within the week leaves the
  // same seven tiles.
  const Instant monday = weekStart(day_);
  const std::string todayKey = dayKey(dayOnly(model_.now()));
  const std::string shownKey = dayKey(day_);
  for (int i = 0; i < 7; ++i) {
    const Instant d = plusDays(monday, i);
    const std::string key = dayKey(d);
    // The key's tail is the day of the month: "2026-03-09" gives "09", and toInt() drops the zero
    // to show 9.
    auto* tile = new QPushButton(QString("%1\n%2").arg(kShort[i]).arg(QString::fromStdString(key.substr(8)).toInt()));
    tile->setObjectName(qs("appointments.day." + key));
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(48);
    // Seven equal tiles in whatever width there is.
    tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The chosen day is tested first, so when it is also today it gets the solid colour and not
    // the tint.
    const QString look = key == shownKey ? QString("background: %1; color: " + hexOf(colour::white) + "; font-weight: 700;")
                                               .arg(hexOf(status::blue))
                         : key == todayKey ? QString("background: %1; color: " + hexOf(colour::ink) + ";").arg(rgbaOf(status::blue, 0.12))
                                           : QString("background: " + hexOf(colour::white) + "; color: " + hexOf(colour::ink) + ";");
    // No padding: on a narrow window a tile is barely wider than "Wed".
    tile->setStyleSheet("QPushButton { border: 1px solid " + hexOf(colour::rule) + "; border-radius: 8px; padding: 0px; " + look + " }");
    // Each tile keeps its own day by value; the loop's variable is gone by the time of a click.
    connect(tile, &QPushButton::clicked, this, [this, d] { go(d); });
    row->addWidget(tile, 1);
  }
  return strip;
}

QWidget* AppointmentsScreen::dayView() {
  auto* view = new QWidget;
  auto* lines = new QVBoxLayout(view);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(4);
  const bool manage = model_.host().permissions().allows("reception.appointment.manage");
  const std::vector<AppointmentRow> shown = rowsOf(rows_, calendar_);
  const std::vector<Slot>& daySlots = slots_;
  // Both must be empty. A day without slots may still hold bookings, and those are drawn under the
  // heading for times outside the template.
  if (daySlots.empty() && shown.empty()) {
    QLabel* none = plainLabel(
        "No slots on this day for this calendar, and nothing booked. Pick another day, or book outside the template "
        "if the clinician agrees.",
        "appointments.empty");
    none->setWordWrap(true);
    none->setStyleSheet("color: " + hexOf(colour::muted) + "; padding: 16px 4px;");
    lines->addWidget(none);
    return view;
  }
  // The rows are already cut to the calendar, as are the slots, so the two match.
  const DayLayout laid = layDay(daySlots, shown);
  for (const auto& [slot, taken] : laid.daySlots) {
    auto* line = new QWidget;
    line->setObjectName(qs("appointments.slot." + formatTime(slot.start)));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(4, 2, 4, 2);
    QLabel* time = plainLabel(qs(formatClock(slot.start)), "slot.time");
    time->setFixedWidth(70);
    time->setStyleSheet("color: " + hexOf(status::slate) + ";");
    row->addWidget(time, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    // A slot offers booking while nothing starts in it. Several bookings in one slot are drawn one
    // under the other.
    if (taken.empty()) {
      if (manage) {
        QPushButton* free = button(ButtonKind::text, "Free  \u00B7  book here", "slot.free");
        // Copied, since `slot` refers into a layout that ends with this function.
        const Instant at = slot.start;
        connect(free, &QPushButton::clicked, this, [this, at] { book(at, std::nullopt); });
        right->addWidget(free, 0, Qt::AlignLeft);
      } else {
        QLabel* free = plainLabel("Free", "slot.free");
        free->setStyleSheet("color: " + hexOf(colour::faint) + ";");
        right->addWidget(free);
      }
    }
    for (const AppointmentRow& r : taken) right->addWidget(appointmentLine(r));
    row->addLayout(right, 1);
    lines->addWidget(line);
  }
  if (!laid.outside.empty()) {
    QLabel* heading = plainLabel("Outside the template hours", "appointments.outside");
    heading->setStyleSheet("font-weight: 700; padding-top: 8px;");
    lines->addWidget(heading);
    for (const AppointmentRow& r : laid.outside) lines->addWidget(appointmentLine(r));
  }
  return view;
}

// Stands in with general words where the patient's record cannot be summarised, so messages and
// titles still read as sentences.
std::string AppointmentsScreen::nameOf(const AppointmentRow& row) const {
  const std::optional<PatientSummary> p = summaryOf(row.patient);
  return p ? p->fullName() : std::string("the patient");
}

QWidget* AppointmentsScreen::appointmentLine(const AppointmentRow& r) {
  const Appointment& a = r.appointment;
  QLabel* time = plainLabel(clockOf(a.startsAt), "row.time");
  time->setFont(tabularFont(12, 600));
  // Empty when the patient's record has not reached this device: the line then has a plain text in
  // place of the button that opens the patient.
  const std::optional<PatientSummary> patient = summaryOf(r.patient);
  auto* whoAndWhat = new QWidget;
  auto* who = new QVBoxLayout(whoAndWhat);
  who->setContentsMargins(0, 0, 0, 0);
  who->setSpacing(0);
  if (patient) {
    auto* name = new ElidedButton(qs(patient->fullName()));
    name->setObjectName("row.patient");
    const std::string id = patient->patientId;
    // Takes a copy of the id, as the row it came from may be replaced while the button still
    // stands.
    connect(name, &QPushButton::clicked, this, [this, id] {
      if (openPatient_) openPatient_(id);
    });
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name);
    nameRow->addStretch(1);
    who->addLayout(nameRow);
  } else {
    who->addWidget(plainLabel("Patient not on this device yet", "row.patient"));
  }
  // What it is, with whom and how long, under the name.
  auto* what = new QHBoxLayout;
  what->setSpacing(10);
  // Long types and names are cut to the width there is.
  auto* type = new ElidedLabel(qs(a.type));
  type->setObjectName("row.type");
  what->addWidget(type, 1);
  auto* with = new ElidedLabel(qs(appointmentWith(a, clinicians_)));
  with->setObjectName("row.with");
  with->setStyleSheet("color: " + hexOf(status::slate) + ";");
  what->addWidget(with, 1);
  QLabel* duration = plainLabel(QString("%1 min").arg(a.durationMinutes), "row.duration");
  what->addWidget(duration);
  who->addLayout(what);
  auto* chip = new QueueStatusChip(qs(appointmentStatusLabel(a.status)), appointmentStatusColour(a.status));
  auto* more = new QPushButton("Actions");
  more->setObjectName(qs("appointments.menu." + a.appointmentId));
  auto* menu = new QMenu(more);
  // The menu is settled when the line is drawn, from the status and the permissions of that
  // moment. The values it carries are the words act() matches.
  for (const QueueAction& item : appointmentMenu(a.status, model_.host().permissions())) {
    QAction* action = menu->addAction(qs(item.label));
    const std::string id = a.appointmentId;
    const std::string value = item.value;
    connect(action, &QAction::triggered, this, [this, id, value] { act(id, value); });
  }
  more->setMenu(menu);
  // The three parts are already inside whoAndWhat; they are passed again just to be measured, so
  // that the line can tell when one of them would be cut.
  auto* line = new AppointmentLine(time, whoAndWhat, {type, with, duration}, {chip, more});
  line->setObjectName(qs("appointments.row." + a.appointmentId));
  // Limits the style to this frame. A label is a QFrame too, so a plain QFrame rule would tint and
  // round the labels inside as well.
  line->setProperty("tinted", true);
  line->setStyleSheet(QString("QFrame[tinted=\"true\"] { background: %1; border-radius: 8px; }")
                          .arg(rgbaOf(appointmentStatusColour(a.status), 0.07)));
  return line;
}

QWidget* AppointmentsScreen::requestsCard() {
  const bool manage = model_.host().permissions().allows("reception.appointment.manage");
  auto* body = new QWidget;
  auto* lines = new QVBoxLayout(body);
  lines->setContentsMargins(0, 0, 0, 0);
  for (const AppointmentRequestItem& r : requests_) {
    auto* line = new QWidget;
    line->setObjectName(qs("appointments.request." + r.requestId));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    // The request can arrive before the patient's record. It is listed either way, but Book and
    // Decline wait until the patient is known.
    const bool known = r.patient.has_value();
    texts->addWidget(plainLabel(known ? qs(upperCase(r.patient->surname) + ", " + r.patient->otherNames)
                                      : QString("Patient not on this device yet"),
                                "request.patient"));
    std::string detail = r.departmentCode + " \u00B7 ";
    try {
      // Ten characters are a bare date and get noon UTC added: "2026-03-09" becomes
      // "2026-03-09T12:00:00.000Z". Anything longer is read as a full time, and text that cannot
      // be read is shown as it came.
      detail += formatShortDate(parseTime(r.preferredDate.size() == 10 ? r.preferredDate + "T12:00:00.000Z"
                                                                      : r.preferredDate));
    } catch (const std::exception&) {
      detail += r.preferredDate;
    }
    detail += ", " + partOfDayText(r.partOfDay) + " \u00B7 " + r.reason;
    QLabel* under = plainLabel(qs(detail), "request.detail");
    under->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px;");
    texts->addWidget(under);
    row->addLayout(texts, 1);
    if (manage && known) {
      QPushButton* bookIt = button(ButtonKind::tonal, "Book", qs("appointments.request.book." + r.requestId));
      QPushButton* decline = button(ButtonKind::text, "Decline", qs("appointments.request.decline." + r.requestId));
      const std::string id = r.requestId;
      connect(bookIt, &QPushButton::clicked, this, [this, id] { bookRequest(id); });
      connect(decline, &QPushButton::clicked, this, [this, id] { declineRequest(id); });
      row->addWidget(bookIt);
      row->addWidget(decline);
    }
    lines->addWidget(line);
  }
  auto* card = new Panel(QString("Asked for on the patient's page (%1)").arg(requests_.size()), body);
  card->setObjectName("appointments.requests");
  return card;
}

// The pointer leads into rows_ and holds until the next reload replaces them; copy the row before
// any write.
const AppointmentRow* AppointmentsScreen::rowOf(const std::string& appointmentId) const {
  for (const AppointmentRow& r : rows_) {
    if (r.appointment.appointmentId == appointmentId) return &r;
  }
  return nullptr;
}

// Carries out a write, shows the reason if it failed, and calls `after` if it succeeded. The
// reload follows in both cases, since a refused write may mean that the page is out of date.
void AppointmentsScreen::run(const std::function<void()>& write, const std::function<void()>& after) {
  QPointer<AppointmentsScreen> alive(this);
  const std::optional<QString> failure = attemptWrite(write);
  // The screen may have been destroyed during the write, so no member is used before this check.
  if (!alive) return;
  if (failure) Snackbar::show(this, *failure);
  // Runs ahead of the reload, while what the write left behind is at hand.
  if (!failure && after) after();
  reload();
}

// Like run(), for writes whose success has a fixed message: one or the other text is shown, then
// the day is read again.
void AppointmentsScreen::answer(const std::function<void()>& write, const QString& success) {
  QPointer<AppointmentsScreen> alive(this);
  const std::optional<QString> failure = attemptWrite(write);
  if (!alive) return;
  Snackbar::show(this, failure.value_or(success));
  reload();
}

// Opens the dialog with what is known: a slot's time from the day view, a patient from elsewhere,
// or neither from the button at the top. The calendar on show goes along in each case.
void AppointmentsScreen::book(std::optional<Instant> at, std::optional<PatientSummary> patient) {
  BookingDialog::Presets presets;
  presets.calendar = calendar_;
  presets.patient = std::move(patient);
  presets.at = at;
  QPointer<AppointmentsScreen> alive(this);
  openBookingDialog(this, model_, day_, clinicians_, std::move(presets), [this, alive](bool booked) {
    // Closing without a booking changes nothing, so there is no reload.
    if (booked && alive) reload();
  });
}

void AppointmentsScreen::act(const std::string& appointmentId, const std::string& action) {
  // The menu may be older than the rows, for example when another workstation's change has come in
  // since.
  const AppointmentRow* found = rowOf(appointmentId);
  if (!found) {
    Snackbar::show(this, "This appointment is no longer on the day shown: it was moved or cancelled meanwhile.");
    return;
  }
  // A copy, because run() reloads and `found` would then point into a list that is gone.
  const AppointmentRow row = *found;
  const std::string name = nameOf(row);
  QPointer<AppointmentsScreen> alive(this);
  if (action == "confirm") {
    // Capturing by reference is enough here, as run() calls the write before it returns. The
    // dialogs' callbacks below can come later and take copies.
    run([&] { model_.confirm(appointmentId); });
  } else if (action == "no_show") {
    run([&] { model_.markNoShow(appointmentId); });
  } else if (action == "arrive") {
    // A patient on a ward: the arrival opens another visit beside the stay's.
    QString onWard;
    // Looked up before the department is asked for, so the warning stands in the dialog while the
    // choice can still be dropped.
    if (const std::optional<AdmissionItem> stay = model_.openStayOf(row.appointment.patientId)) {
      onWard = qs(onTheWardWarning(name, *stay));
    }
    showSendDialog(this, model_, qs(name), [this, alive, appointmentId, name](const std::optional<std::string>& code) {
      // No code means that the dialog was left without a choice, and the appointment stays as it
      // is.
      if (!code || !alive) return;
      std::optional<OpenedVisit> opened;
      // The write fills `opened` and the message reads its ticket number. That order holds because
      // `after` runs only when the write did not fail.
      run([&] { opened = model_.arrive(appointmentId, *code); },
          [&] {
            Snackbar::show(this, qs(name + " is in the " + departmentName(model_.departments(), *code) +
                                    " queue with ticket " + opened->ticketNumber + "."));
          });
    }, std::nullopt, onWard);
  } else if (action == "cancel") {
    askText(this, "Cancel appointment", "Reason (required)", "Cancel the appointment",
            [this, alive, appointmentId](const std::optional<QString>& reason) {
              // Nothing is cancelled without an answer from the reason dialog.
              if (!reason || !alive) return;
              run([&] { model_.cancelAppointment(appointmentId, reason->toStdString()); });
            });
  } else if (action == "reschedule") {
    const std::optional<Instant> current = startOf(row.appointment);
    // Starts from the booked time on the facility's clock, or from now if that time cannot be
    // read.
    const QDateTime initial = facilityClock(current.value_or(model_.now()));
    auto* picker = new DateTimePicker(initial, this);
    picker->setObjectName("appointments.picker");
    picker->calendar()->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
    // Rescheduling takes two steps, the time and then the reason, and leaving either one ends it
    // without a write.
    openModal(picker, [this, alive, picker, appointmentId] {
      if (!alive || picker->result() != QDialog::Accepted) return;
      // Undoes facilityClock(): the picker works in the facility's clock time, while the model is
      // given an instant.
      const Instant start = instantOfClock(picker->chosen());
      askText(this, "Reschedule", "Reason (required)", qs("Move to " + formatDateTime(start)),
              [this, alive, appointmentId, start](const std::optional<QString>& reason) {
                if (!reason || !alive) return;
                run([&] { model_.reschedule(appointmentId, reason->toStdString(), start); });
              });
    });
  } else if (action == "history") {
    // A failed read is shown as a message and leaves `drill` empty, so no dialog opens.
    const std::optional<DrillDown> drill = guardedNow(
        this, [&] { return model_.drillHistory("Appointment for " + name, "appointment", appointmentId); },
        [this](const QString& text) { Snackbar::show(this, text); });
    if (drill) showDrillDialog(this, *drill, "appointments.history");
  }
}

void AppointmentsScreen::bookRequest(const std::string& requestId) {
  for (const AppointmentRequestItem& r : requests_) {
    if (r.requestId != requestId) continue;
    // Asks for the record afresh. Without one there is nobody to book for, and the request stays.
    const std::optional<PatientSummary> patient = model_.patient(r.patientId);
    if (!patient) return;
    // The preferred date as the portal sent it; one that cannot be read
    // leaves the request as it is.
    Instant day;
    try {
      // Both forms end as a day at noon UTC. A bare date is taken as written, while a full time
      // goes by the date it has on the facility's clock.
      day = r.preferredDate.size() == 10 ? parseTime(r.preferredDate + "T12:00:00.000Z")
                                         : dayOnly(parseTime(r.preferredDate));
    } catch (const std::exception&) {
      return;
    }
    QPointer<AppointmentsScreen> alive(this);
    // The booking comes first, and the request is answered only once it is made, so a dialog
    // closed without booking leaves the request waiting. The callback copies the id because the
    // reload replaces requests_.
    showBookingDialog(this, model_, day, patient, r.reason, [this, alive, requestId](bool booked) {
      if (!booked || !alive) return;
      answer([&] { model_.answerRequestBooked(requestId); }, "Booked. The patient is sent the appointment.");
    });
    // Ends the loop at the request that was asked for; an id that is not in the list falls through
    // and does nothing.
    return;
  }
}

void AppointmentsScreen::declineRequest(const std::string& requestId) {
  QPointer<AppointmentsScreen> alive(this);
  askText(this, "Decline", "A note for the patient: why, and what to do instead", "Decline the request",
          [this, alive, requestId](const std::optional<QString>& note) {
            // Leaving the dialog sends nothing. The note given here goes to the model together
            // with the refusal.
            if (!note || !alive) return;
            answer([&] { model_.declineRequest(requestId, note->toStdString()); },
                   "Declined. The patient sees your note.");
          });
}

}  // namespace morvanta::reception
