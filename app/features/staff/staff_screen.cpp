/*
 * Shows the staff page from data it holds in its members and lets the user ask for, withdraw and
 * decide leave. The constructor draws an empty frame and queues reload, which reads through the
 * model, stores the result when something changed and calls redraw. redraw empties the column and
 * builds it anew, and the panel on show hands its rows to buildLines, which makes them a few at a
 * time. Buttons on a row go through act, which calls the model and, after a success, reload. Work
 * left over from an older read or draw finds generation_ or draws_ moved on and stops.
 */
#include "features/staff/staff_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "auth/effective_permissions.h"
#include "core/format.h"
#include "features/billing/billing_page.h"
#include "features/shell/engine_shell_model.h"
#include "features/staff/ask_leave_dialog.h"
#include "features/staff/engine_staff_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/list_line.h"
#include "widgets/page_parts.h"
#include "widgets/figure_card.h"
#include "theming/theme.h"

namespace morvanta::inline staff {
namespace {

constexpr const char* kRecord = "staff.attendance.record";
constexpr int kNarrowBelow = 720;
// Held against the width less kMargins, unlike kNarrowBelow, which is held against the whole
// width: at 948 the figures still stand two to a row (948 - 48 = 900), at 949 in one.
constexpr int kFiguresInOneRowAbove = 900;
// As many as fill the first screen under the figures, and as many again in
// each turn after.
constexpr std::size_t kLinesATurn = 8;

const char* tabKey(StaffTab tab) {
  switch (tab) {
    case StaffTab::today: return "today";
    case StaffTab::decide: return "decide";
    case StaffTab::myLeave: break;
  }
  return "myLeave";
}

QString count(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

// A panel put on the page before its lines, which are then built into it: a
// line with a style of its own is styled again, whole, at every move to a new
// parent, and built this way it moves once, into its place on the page.
QVBoxLayout* linesPanel(QVBoxLayout* column, const QString& title, const char* key, QWidget* trailing = nullptr) {
  QWidget* lines = stackedColumn({});
  auto* panel = new Panel(title, lines, trailing);
  panel->setObjectName(key);
  column->addWidget(panel);
  return static_cast<QVBoxLayout*>(lines->layout());
}

}  // namespace

StaffScreen::StaffScreen(EngineShellModel& shell, EngineStaffModel& model, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model) {
  setObjectName("staff");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(pageLayout);
  outer->addWidget(page_);
  reloadOn(&model_, &EngineStaffModel::changed, this, &StaffScreen::reload);
  // Drawn from empty members: tab_ is not set yet, so shownTab() falls back to the user's own
  // leave until the first reload has picked a tab.
  redraw();
  QPointer<StaffScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->shell_.setWindowTitle(morvanta::windowTitle(self->shell_.host().branding().shortName, "Staff & Attendance"));
    // The frame drawn above is laid out and painted in this turn, and the
    // click that opened the screen answered; the reads and the day's lines,
    // a turn of their own long, wait for the turn after.
    QTimer::singleShot(0, self, [self] {
      if (self) self->reload();
    });
  });
}

bool StaffScreen::manager() const { return shell_.permissions().allows(WorkforceService::kManageKey); }
bool StaffScreen::member() const { return manager() || shell_.permissions().allows(kRecord); }

// tab_ is left as it is when the manage key is gone, so a manager who gets the key back returns to
// the tab chosen before.
StaffTab StaffScreen::shownTab() const {
  const StaffTab tab = tab_.value_or(StaffTab::myLeave);
  // Whoever lost the manager's key since sees their own leave.
  return manager() ? tab : StaffTab::myLeave;
}

void StaffScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int width = event->size().width();
  // A redraw is needed just when the width passes one of the two bounds: 700 to 719 changes
  // nothing, 719 to 720 ends the narrow form. width_ starts at 0, so a first size of 720 or more
  // redraws.
  const bool crossed = (width - kMargins > kFiguresInOneRowAbove) != (width_ - kMargins > kFiguresInOneRowAbove) ||
                       (width < kNarrowBelow) != (width_ < kNarrowBelow);
  // Set before the redraw, which reads width_ for the figures and the rows.
  width_ = width;
  if (crossed) redraw();
}

void StaffScreen::reload() {
  // The number of this pass: should another reload begin before this one has its data, the older
  // finds the count moved on and stores nothing.
  const unsigned mine = ++generation_;
  ++reloads_;
  QPointer<StaffScreen> alive(this);
  EngineHost& host = shell_.host();
  const Instant now = host.clock().correctedNow();
  const bool manages = manager();
  struct Read {
    AttendanceDay day;
    std::map<std::string, std::string> names;
    std::map<std::string, Shift> shifts;
    std::vector<LeaveRequest> mine, waiting;
    std::optional<LeaveBalance> balance;
  };
  // Everything goes into r first, so a read that fails halfway leaves the members and the page
  // untouched. The day and the waiting leave are read for a manager alone; for others they stay
  // empty, which also clears what was held under a lost key.
  Read r;
  const bool read = guardedReload(this, [&] {
    if (manages) r.day = model_.day(workstationDay(now));
    r.names = model_.names();
    r.shifts = model_.shifts();
    r.mine = model_.myLeave();
    if (manages) r.waiting = model_.waitingLeave();
    // The balance has an outcome of its own: when it comes back without a value the rest is still
    // shown, and the panel leaves the balance label out.
    auto balance = runStaff([&] { return model_.myBalance(utcYear(now)); });
    if (balance.value) r.balance = *balance.value;
  });
  if (!read) return;
  // alive is tested first, since generation_ is a member of a screen that may be gone.
  if (!alive || mine != generation_) return;
  const std::optional<Session> session = host.session();
  const std::string me = session ? session->userId() : std::string();
  std::vector<LeaveRequest> toDecide;
  for (LeaveRequest& l : r.waiting) {
    // A manager's own request is not offered for decision, and so does not count in the tab, in
    // the figure or in the choice of the first tab.
    if (l.userId != me) toDecide.push_back(std::move(l));
  }
  // A pass that changed nothing on show leaves the page as it stands: every
  // line is built again otherwise, and a roster of many lines is slow to build.
  const bool same = drawn_ && drawn_->manager == manages && drawn_->member == member() && tab_ &&
                    r.day == day_ && r.names == names_ && r.shifts == shifts_ && r.mine == mine_ &&
                    toDecide == toDecide_ && r.balance == balance_;
  if (same) return;
  day_ = std::move(r.day);
  names_ = std::move(r.names);
  shifts_ = std::move(r.shifts);
  mine_ = std::move(r.mine);
  toDecide_ = std::move(toDecide);
  balance_ = r.balance;
  // Picked once, after toDecide_ is filled; later passes keep the tab, even when a request arrives
  // meanwhile.
  if (!tab_) tab_ = firstStaffTab(manages, !toDecide_.empty());
  redraw();
}

void StaffScreen::chooseTab(StaffTab tab) {
  tab_ = tab;
  // The control that asked is still in its signal: draw on the next turn.
  QPointer<StaffScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->redraw();
  });
}

void StaffScreen::act(std::function<EventEnvelope()> call, const QString& done) {
  QPointer<StaffScreen> self(this);
  // The row that was pressed goes with the reload.
  QTimer::singleShot(0, this, [self, call = std::move(call), done] {
    if (!self) return;
    auto outcome = guardedNow(self.data(), [&] { return runStaff(call); });
    // The screen may be gone by the time the call returns, hence the second test of self. An empty
    // outcome ends here, with no text and no reload.
    if (!self || !outcome) return;
    if (outcome->error) {
      Snackbar::show(self, qs(outcome->error->message));
      return;
    }
    Snackbar::show(self, done);
    self->reload();
  });
}

void StaffScreen::redraw() {
  if (!column_) return;
  // Whether there is a place to give back once the lines stand: a page
  // scrolled down, or a field of it holding the keyboard.
  const auto* area = page_->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
  const QWidget* focused = window()->focusWidget();
  const bool placed = placeToRestore_ || (area && area->verticalScrollBar()->value() > 0) ||
                      (focused && page_->isAncestorOf(focused));
  // A draw whose lines were still coming gives back the place from before it.
  const KeptPlace place = placeToRestore_ ? *placeToRestore_ : KeptPlace(page_);
  // Turns still queued by the draw before carry its number and stop once draws_ has moved on; the
  // makers it left are dropped here as well.
  ++draws_;
  linesBox_ = nullptr;
  linesToBuild_.clear();
  linesBuilt_ = 0;
  // Emptied before the panel is built, since buildMoreLines gives back a place it finds here, and
  // a short panel finishes within this very call.
  placeToRestore_.reset();
  // Noted before the refusal below returns, so reload can tell when the keys change and draw the
  // page again.
  drawn_ = Drawn{manager(), member()};
  clearLayout(column_);
  if (!member()) {
    auto* refused = new PermissionRefused(kRecord, shell_.permissions(), "open Staff & Attendance.");
    refused->setObjectName("staff.refused");
    column_->addWidget(refused);
    column_->addStretch(1);
    return;
  }
  column_->addWidget(header());
  if (manager()) column_->addWidget(figures());
  column_->addWidget(tabs(), 0, Qt::AlignLeft);
  switch (shownTab()) {
    case StaffTab::today: todayPanel(); break;
    case StaffTab::decide: decidePanel(); break;
    case StaffTab::myLeave: myLeavePanel(); break;
  }
  column_->addStretch(1);
  // With lines still to come the place is given back once they stand: the
  // page is not yet as long as it was.
  // A page at its top with the keyboard elsewhere has none: the lines that
  // follow lay themselves out in their own turns.
  if (linesToBuild_.empty()) {
    place.restore();
  } else if (placed) {
    placeToRestore_ = place;
  }
}

void StaffScreen::buildLines(QVBoxLayout* lines, std::vector<LineMaker> makers) {
  // Kept as the widget, in a QPointer, so a panel deleted in the meantime reads as null in
  // buildMoreLines; a bare layout pointer would dangle.
  linesBox_ = lines->parentWidget();
  linesToBuild_ = std::move(makers);
  linesBuilt_ = 0;
  buildMoreLines();
}

void StaffScreen::buildMoreLines() {
  auto* lines = linesBox_ ? static_cast<QVBoxLayout*>(linesBox_->layout()) : nullptr;
  if (!lines) return;
  // 20 rows take three turns: up to 8, up to 16, then min(20, 24) = 20. With 8 or fewer no further
  // turn is queued.
  const std::size_t end = std::min(linesToBuild_.size(), linesBuilt_ + kLinesATurn);
  for (; linesBuilt_ < end; ++linesBuilt_) linesToBuild_[linesBuilt_](lines);
  if (linesBuilt_ < linesToBuild_.size()) {
    QPointer<StaffScreen> self(this);
    const unsigned draw = draws_;
    QTimer::singleShot(0, this, [self, draw] {
      if (self && self->draws_ == draw) self->buildMoreLines();
    });
    return;
  }
  linesToBuild_.clear();
  linesBuilt_ = 0;
  if (placeToRestore_) {
    // Taken out before it is given back, so the next redraw measures the page as it then stands
    // and does not reuse this place.
    const KeptPlace place = *placeToRestore_;
    placeToRestore_.reset();
    place.restore();
  }
}

QWidget* StaffScreen::header() {
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "staff.refresh");
  connect(refresh, &QPushButton::clicked, this, &StaffScreen::reload);
  QPushButton* ask = button(ButtonKind::filled, "Ask for leave", "staff.ask");
  connect(ask, &QPushButton::clicked, this, [this] {
    QPointer<StaffScreen> self(this);
    showAskLeaveDialog(this, balance_, model_, [self](bool asked) {
      if (self && asked) self->reload();
    });
  });
  auto* h = new ScreenHeader("Staff & Attendance", "Who came against today's roster, and leave asked for and decided.",
                             {refresh, ask});
  h->setObjectName("staff.header");
  return h;
}

QWidget* StaffScreen::figures() {
  const auto to = [this](StaffTab tab) { return [this, tab] { chooseTab(tab); }; };
  const RosterFigures f = rosterFigures(day_);
  std::vector<FigureCard*> shown{
      new FigureCard("Rostered today", count(f.rostered), Icon::of(Mark::calendar), status::blue,
                         to(StaffTab::today), "staff.figure.rostered"),
      new FigureCard("In", count(f.in), Icon::of(Mark::people), status::purple, to(StaffTab::today),
                         "staff.figure.in"),
      new FigureCard("Late", count(f.late), Icon::of(Mark::clock), f.late > 0 ? status::amber : status::green,
                         to(StaffTab::today), "staff.figure.late"),
      new FigureCard("Leave to decide", count(toDecide_.size()), Icon::of(Mark::hourglass),
                         toDecide_.empty() ? status::green : status::amber, to(StaffTab::decide),
                         "staff.figure.decide")};
  if (width_ - kMargins > kFiguresInOneRowAbove) return figureStrip(shown, true, "staff.figures");
  // Narrower, two to a row across the room: one to a row would push the day's
  // list below the first screen.
  auto* box = new QWidget;
  box->setObjectName("staff.figures");
  box->setProperty("wide", false);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(16);
  // The four cards fill two rows: i = 0 and 1 give row 0, 2 and 3 give row 1, with i % 2 as the
  // column.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    grid->addWidget(shown[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return box;
}

QWidget* StaffScreen::tabs() {
  std::vector<std::pair<std::string, QString>> offered;
  const bool manages = manager();
  if (manages) offered.emplace_back("today", "Today");
  offered.emplace_back("myLeave", "My leave");
  if (manages) offered.emplace_back("decide", "Leave to decide (" + count(toDecide_.size()) + ")");
  auto* control = new SegmentedControl(offered);
  control->setObjectName("staff.tabs");
  // Set before the signal is connected, so putting the control on the current tab does not ask for
  // another draw.
  control->setValue(tabKey(shownTab()));
  connect(control, &SegmentedControl::changed, this, [this](const std::string& v) {
    chooseTab(v == "today" ? StaffTab::today : v == "decide" ? StaffTab::decide : StaffTab::myLeave);
  });
  return control;
}

void StaffScreen::todayPanel() {
  QVBoxLayout* lines = linesPanel(column_, "Today against the roster", "staff.today");
  const bool narrow = width_ < kNarrowBelow;
  if (day_.shifts.empty() && day_.unrostered.empty() && day_.unreadable.empty()) {
    lines->addWidget(mutedText(
        "Nobody is rostered today on this machine's roster. The roster is drawn up in the portal.", "staff.today.none"));
  }
  std::vector<LineMaker> makers;
  // The makers may run in later turns, so each holds its own copy of the row instead of a
  // reference into day_; names_ and shifts_ are looked up when the row is built.
  for (const ShiftAttendance& a : day_.shifts) {
    makers.push_back([this, a, narrow](QVBoxLayout* into) {
      // With the shift code in the key, two shifts of one person on the same day get different
      // names.
      const std::string key = a.userId + "." + a.shiftCode;
      listLine("staff.shift." + key, qs(nameOrStranger(names_, a.userId)), qs(shiftAttendanceLine(a, shifts_)),
               {pillHolder(attendanceStatusPill(a.status), "staff.status." + key)}, narrow, into);
    });
  }
  for (const RosteredShift& r : day_.unreadable) {
    makers.push_back([this, r, narrow](QVBoxLayout* into) {
      const std::string key = r.userId + "." + r.shiftCode;
      listLine("staff.unreadable." + key, qs(nameOrStranger(names_, r.userId)), qs(unreadableShiftLine(r, shifts_)),
               {pillHolder(PillLook{"Not checked", status::amber}, "staff.status." + key)}, narrow, into);
    });
  }
  for (const UnrosteredDay& d : day_.unrostered) {
    makers.push_back([this, d, narrow](QVBoxLayout* into) {
      listLine("staff.unrostered." + d.userId, qs(nameOrStranger(names_, d.userId)), qs(unrosteredLine(d)), {},
               narrow, into);
    });
  }
  buildLines(lines, std::move(makers));
}

void StaffScreen::myLeavePanel() {
  QLabel* balance = nullptr;
  if (balance_) {
    balance = plainLabel(qs(leaveBalanceLine(*balance_)), "staff.balance");
    balance->setStyleSheet("color: " + hexOf(status::slate) + "; font-weight: 600;");
  }
  QVBoxLayout* lines = linesPanel(column_, "My leave", "staff.mine", balance);
  const bool narrow = width_ < kNarrowBelow;
  if (mine_.empty()) lines->addWidget(mutedText("You have not asked for leave.", "staff.mine.none"));
  std::vector<LineMaker> makers;
  for (const LeaveRequest& r : mine_) {
    makers.push_back([this, r, narrow](QVBoxLayout* into) {
      std::vector<QWidget*> ends{pillHolder(leaveStatePill(r), "staff.leaveState." + r.leaveId)};
      if (!r.withdrawn) {
        QPushButton* withdraw = button(ButtonKind::text, "Withdraw", qs("staff.withdraw." + r.leaveId));
        connect(withdraw, &QPushButton::clicked, this, [this, id = r.leaveId] {
          // The call holds the model and the id, not the screen or the row, so the redraw that
          // deletes this button cannot reach it.
          EngineStaffModel* model = &model_;
          act([model, id] { return model->withdrawLeave(id); }, "Withdrawn.");
        });
        ends.push_back(withdraw);
      }
      listLine("staff.mine." + r.leaveId,
               qs(leaveKindLabel(r.kind) + " \u00B7 " + formatDateOnly(r.firstDay) + " to " + formatDateOnly(r.lastDay)),
               qs(ownLeaveDetail(r)), std::move(ends), narrow, into);
    });
  }
  buildLines(lines, std::move(makers));
}

void StaffScreen::decidePanel() {
  QVBoxLayout* lines = linesPanel(column_, "Leave to decide", "staff.decide");
  const bool narrow = width_ < kNarrowBelow;
  if (toDecide_.empty()) lines->addWidget(mutedText("No leave waits for a decision.", "staff.decide.none"));
  std::vector<LineMaker> makers;
  for (const LeaveRequest& r : toDecide_) {
    makers.push_back([this, r, narrow](QVBoxLayout* into) {
      QPushButton* refuse = button(ButtonKind::outlined, "Refuse", qs("staff.refuse." + r.leaveId));
      dangerLook(refuse);
      QPushButton* approve = button(ButtonKind::filled, "Approve", qs("staff.approve." + r.leaveId));
      EngineStaffModel* model = &model_;
      // Refuse and approve make the same call with false or true; after a success the reload shows
      // what still waits.
      connect(refuse, &QPushButton::clicked, this, [this, model, id = r.leaveId] {
        act([model, id] { return model->decideLeave(id, false); }, "Refused.");
      });
      connect(approve, &QPushButton::clicked, this, [this, model, id = r.leaveId] {
        act([model, id] { return model->decideLeave(id, true); }, "Approved.");
      });
      listLine("staff.decide." + r.leaveId, qs(nameOrStranger(names_, r.userId) + " \u00B7 " + leaveKindLabel(r.kind)),
               qs(decideLeaveDetail(r)), {refuse, approve}, narrow, into);
    });
  }
  buildLines(lines, std::move(makers));
}

}  // namespace morvanta::staff
