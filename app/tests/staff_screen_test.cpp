#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <chrono>

#include "clock/clock.h"
#include "core/format.h"
#include "features/shell/engine_shell_model.h"
#include "features/staff/ask_leave_dialog.h"
#include "features/staff/engine_staff_model.h"
#include "features/staff/staff_rules.h"
#include "features/staff/staff_screen.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "support/snackbar_log.h"
#include "theming/theme.h"
#include "visits/local_day.h"
#include "widgets/components.h"
#include "widgets/guarded_reload.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(StaffRules, StatusesKindsAndLeaveStates) {
  const struct {
    const char* status;
    const char* label;
    Argb colour;
  } rows[] = {{"present", "On time", status::green}, {"late", "Late", status::amber},
              {"absent", "Absent", status::red},     {"on_leave", "On leave", status::blue},
              {"no_clock_out", "No clock-out", status::amber}, {"not_in_yet", "Not in yet", status::slate},
              {"on_shift", "On shift", status::purple},        {"away", "away", status::amber}};
  for (const auto& r : rows) EXPECT_EQ(attendanceStatusPill(r.status), (PillLook{r.label, r.colour})) << r.status;
  EXPECT_EQ(leaveKindLabel("compassionate"), "Compassionate");
  EXPECT_EQ(leaveKindLabel("sabbatical"), "sabbatical");
  LeaveRequest r;
  EXPECT_EQ(leaveStatePill(r).text, "Waiting");
  r.decision = "approved";
  EXPECT_EQ(leaveStatePill(r).text, "Approved");
  r.decision = "refused";
  EXPECT_EQ(leaveStatePill(r).text, "Refused");
  r.withdrawn = true;  // a decided request withdrawn later
  EXPECT_EQ(leaveStatePill(r), (PillLook{"Withdrawn", status::slate}));
}

TEST(StaffRules, LinesSayOnlyWhatThereIs) {
  const Instant in = parseTime("2026-03-09T08:10:00.000Z");
  std::map<std::string, Shift> shifts{{"DAY", Shift{"S-1", "DAY", "Day", "08:00", "16:00", true}}};
  ShiftAttendance a{"U-1", "DAY", "late", in, std::nullopt, 10, 0, "2026-03-09"};
  EXPECT_EQ(shiftAttendanceLine(a, shifts), "Day \u00B7 in " + formatClock(in) + " \u00B7 10 min late");
  a.shiftCode = "GONE";
  a.lateMinutes = 0;
  a.clockIn.reset();
  EXPECT_EQ(shiftAttendanceLine(a, shifts), "GONE");
  EXPECT_EQ(unrosteredLine(UnrosteredDay{"U-1", "2026-03-09", {in, in}}),
            "Not rostered \u00B7 " + formatClock(in) + ", " + formatClock(in));
  EXPECT_EQ(nameOrStranger({{"U-1", "Ada"}}, "U-2"), "Someone not on this machine");

  EXPECT_EQ(leaveBalanceLine({21, 5, 3}), "16 of 21 days left this year, 3 asked for");
  EXPECT_EQ(leaveBalanceLine({21, 5, 0}), "16 of 21 days left this year");
  EXPECT_EQ(annualLeftLine({21, 5, 3}), "16 days of annual leave left this year.");

  EXPECT_EQ(firstStaffTab(true, true), StaffTab::decide);
  EXPECT_EQ(firstStaffTab(true, false), StaffTab::today);
  EXPECT_EQ(firstStaffTab(false, true), StaffTab::myLeave);
  EXPECT_EQ(utcYear(parseTime("2026-12-31T23:30:00.000Z")), 2026);
}

TEST(StaffRules, TheFiguresCountTheRowsShown) {
  const Instant in = parseTime("2026-03-09T12:13:00.000Z");
  const auto row = [&](const char* status, bool clockedIn, std::int64_t late) {
    return ShiftAttendance{"U", "DAY", status, clockedIn ? std::optional(in) : std::nullopt, std::nullopt, late, 0,
                           "2026-03-09"};
  };
  // A late arrival still on shift or who never clocked out is late on the card as on her row.
  const AttendanceDay day{{row("on_shift", true, 313), row("no_clock_out", true, 25), row("late", true, 11),
                           row("present", true, 0), row("not_in_yet", false, 0), row("absent", false, 0),
                           row("on_leave", false, 0)},
                          {UnrosteredDay{"U-X", "2026-03-09", {in}}},
                          {RosteredShift{"2026-03-09", "BROKEN", "U-Y"}}};
  // The shift whose hours do not read is rostered and shown, so counted.
  EXPECT_EQ(rosterFigures(day), (RosterFigures{8, 4, 3}));
  EXPECT_EQ(rosterFigures({}), (RosterFigures{0, 0, 0}));
}

TEST(StaffRules, TheKiosksSentencesFollowTheHour) {
  const Instant at = parseTime("2026-03-09T07:58:00.000Z");
  const std::string t = formatClock(at);
  const struct {
    int hour;
    const char* greeting;
  } hours[] = {{0, "Good morning"}, {11, "Good morning"}, {12, "Good afternoon"}, {16, "Good afternoon"},
               {17, "Good evening"}, {23, "Good evening"}};
  for (const auto& h : hours) {
    EXPECT_EQ(scanSentence({"Ada Eze", true, at, false}, h.hour), std::string(h.greeting) + ", Ada Eze. In at " + t + ".")
        << h.hour;
  }
  EXPECT_EQ(scanSentence({"Ada Eze", false, at, false}, 9), "Goodbye, Ada Eze. Out at " + t + ".");
  EXPECT_EQ(scanSentence({"Ada Eze", true, at, true}, 9), "Ada Eze, your scan at " + t + " is already recorded.");
}

// --- Over a real engine ---

constexpr std::size_t kAdmin = 0;  // staff.*: manages the roster
constexpr std::size_t kNurse = 2;
constexpr std::size_t kClerk = 4;

class StaffScreenTest : public test::ReceptionTest {
 protected:
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shellModel.reset();
    staff.reset();
    host.reset();
  }
  void openHostAs(std::size_t member) {
    host = signedInHost(member);
    staff = std::make_unique<EngineStaffModel>(*host);
    shellModel = std::make_unique<EngineShellModel>(*host);
  }
  void as(std::size_t member) {
    host->signOutUser();
    signIn(*host, member);
  }
  void openScreen(int width = 1000) {
    screen.reset();
    screen = std::make_unique<StaffScreen>(*shellModel, *staff);
    applyTheme(screen.get());
    showAt(*screen, width, 900);
    settle();
  }
  std::string userId(std::size_t member) {
    return host->services().controlPlane->userByEmail(cloud_->demoMembers().at(member).email)->userId;
  }
  // A working week of this year, so the balance counts it.
  std::string monday(int week, int plus = 0) {
    using namespace std::chrono;
    const year y{static_cast<int>(utcYear(host->clock().correctedNow()))};
    const sys_days first = sys_days{y / March / Monday[1]};
    return formatDay(first + weeks(week) + days(plus));
  }
  std::string ask(const std::string& kind, const std::string& first, const std::string& last) {
    return staff->requestLeave(first, kind, last, "").payload()["leave_id"].get<std::string>();
  }
  // The portal gives the nurse's role the attendance key and nothing more of staff.
  void nurseMayRecordAttendance() {
    setRoleKeys(*host, kNurse, Json::array({"wards.*", "immunisation.*", "staff.attendance.record"}));
  }
  bool labelled(const char* key, const QString& text) { return ScreenTest::labelled(screen.get(), key, text); }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineStaffModel> staff;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<StaffScreen> screen;
};

TEST_F(StaffScreenTest, OnlyAStaffKeyOpensItAndTheAttendanceKeyAloneShowsOnlyOnesOwnLeave) {
  openHostAs(kClerk);
  // The portal leaves the clerk's role nothing of staff.
  setRoleKeys(*host, kClerk, Json::array({"patients.*", "reception.*"}));
  as(kClerk);
  openScreen();
  EXPECT_NE(screen->findChild<PermissionRefused*>(), nullptr);
  EXPECT_FALSE(shown(screen.get(), "staff.header"));

  nurseMayRecordAttendance();
  as(kNurse);
  openScreen();
  EXPECT_EQ(screen->findChild<PermissionRefused*>(), nullptr);
  EXPECT_TRUE(shown(screen.get(), "staff.header"));
  EXPECT_FALSE(shown(screen.get(), "staff.figures"));
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.today"), nullptr);
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.decide"), nullptr);
  EXPECT_TRUE(shown(screen.get(), "segment.myLeave"));
  EXPECT_EQ(screen->chosenTab(), StaffTab::myLeave);
  EXPECT_EQ(text(screen.get(), "staff.mine.none"), "You have not asked for leave.");
  EXPECT_TRUE(screen->today().shifts.empty());  // no day view without the manager's key
}

// In a 640 pixel window the four figures sit two to a row across the room,
// each whole, so that the day's list starts on the first screen.
TEST_F(StaffScreenTest, AtSixHundredFortyTheFiguresSitTwoToARow) {
  openHostAs(kAdmin);
  openScreen(572);
  const auto* strip = find<QWidget>(screen.get(), "staff.figures");
  std::vector<QWidget*> figures;
  for (const char* key : {"staff.figure.rostered", "staff.figure.in", "staff.figure.late", "staff.figure.decide"}) {
    figures.push_back(find<QWidget>(screen.get(), key));
  }
  EXPECT_EQ(figures[0]->y(), figures[1]->y());
  EXPECT_EQ(figures[2]->y(), figures[3]->y());
  EXPECT_GT(figures[2]->y(), figures[0]->y());
  EXPECT_GE(figures[1]->geometry().right(), strip->width() - 24);
  for (QWidget* f : figures) EXPECT_GE(f->width(), f->minimumSizeHint().width()) << f->objectName().toStdString();
}

TEST_F(StaffScreenTest, AManagerOpensOnWhatWaitsAndNeverOnTheirOwnRequest) {
  openHostAs(kAdmin);
  openScreen();
  EXPECT_EQ(screen->chosenTab(), StaffTab::today);
  EXPECT_TRUE(shown(screen.get(), "staff.figures"));

  // The manager's own request waits, but not for them.
  const std::string own = ask("annual", monday(0), monday(0, 1));
  openScreen();
  EXPECT_EQ(screen->chosenTab(), StaffTab::today);
  EXPECT_TRUE(screen->toDecide().empty());
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.decide")->text(), "Leave to decide (0)");

  as(kNurse);
  const std::string nurses = ask("sick", monday(1), monday(1, 2));
  // Someone whose staff record this machine does not hold.
  cloud_->authorEvent("staff.leave_requested", "leave", "L-STRANGER",
                      {{"leave_id", "L-STRANGER"}, {"user_id", "U-ELSEWHERE"}, {"kind", "study"},
                       {"first_day", monday(2)}, {"last_day", monday(2)}, {"working_days", 1},
                       {"reason", "Exam"}, {"requested_by", "U-ELSEWHERE"}});
  receiveDemoFacility(*host);
  as(kAdmin);
  openScreen();
  EXPECT_EQ(screen->chosenTab(), StaffTab::decide);
  ASSERT_EQ(screen->toDecide().size(), 2u);
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.decide")->text(), "Leave to decide (2)");
  EXPECT_TRUE(labelled("staff.figure.decide", "2"));
  EXPECT_TRUE(labelled("staff.decide." + QString::fromStdString(nurses).toLatin1(),
                       qs(cloud_->demoMembers().at(kNurse).name + " \u00B7 Sick")));
  EXPECT_TRUE(labelled("staff.decide.L-STRANGER", "Someone not on this machine \u00B7 Study"));
  EXPECT_EQ(screen->findChild<QWidget*>(qs("staff.decide." + own).toLatin1()), nullptr);

  screen->chooseTab(StaffTab::myLeave);
  settle();
  EXPECT_NE(screen->findChild<QWidget*>(qs("staff.mine." + own).toLatin1()), nullptr);
  EXPECT_TRUE(shown(screen.get(), qs("staff.withdraw." + own).toLatin1()));
}

TEST_F(StaffScreenTest, ApprovingShowsItsMessageAndTheListReloadsWithoutIt) {
  openHostAs(kNurse);
  const std::string id = ask("sick", monday(1), monday(1, 2));
  as(kAdmin);
  openScreen();
  test::SnackbarLog snacks;
  const int before = screen->reloads();
  click(screen.get(), qs("staff.approve." + id).toLatin1());
  settle();
  EXPECT_EQ(snacks.last(), "Approved.");
  EXPECT_GT(screen->reloads(), before);
  EXPECT_TRUE(screen->toDecide().empty());
  EXPECT_EQ(text(screen.get(), "staff.decide.none"), "No leave waits for a decision.");
  // The second decision the service refuses, at the foot.
  EXPECT_EQ(runStaff([&] { return staff->decideLeave(id, false); }).error->message, "The request is already approved.");
}

// A reload that reads what is on show leaves the page as it stands; one that
// reads something new draws it again.
TEST_F(StaffScreenTest, AReloadThatReadsNothingNewKeepsThePage) {
  openHostAs(kNurse);
  const std::string first = ask("sick", monday(1), monday(1, 2));
  as(kAdmin);
  openScreen();
  const auto line = [&](const std::string& id) {
    return screen->findChild<QWidget*>(qs("staff.decide." + id).toLatin1());
  };
  QPointer<QWidget> shownLine = line(first);
  ASSERT_NE(shownLine, nullptr);
  const int before = screen->reloads();
  screen->reload();
  settle();
  EXPECT_EQ(screen->reloads(), before + 1);
  EXPECT_EQ(line(first), shownLine.data());

  as(kNurse);
  const std::string second = ask("annual", monday(3), monday(3, 1));
  as(kAdmin);
  screen->reload();
  settle();
  ASSERT_EQ(screen->toDecide().size(), 2u);
  EXPECT_NE(line(second), nullptr);
  EXPECT_NE(line(first), nullptr);
  EXPECT_NE(line(first), shownLine.data());
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.decide")->text(), "Leave to decide (2)");
}

TEST_F(StaffScreenTest, TheBalanceCountsTakenAndPendingAndTheDialogStartsFromIt) {
  openHostAs(kNurse);
  const std::string taken = ask("annual", monday(0), monday(0, 4));  // 5 working days
  as(kAdmin);
  staff->decideLeave(taken, true);
  as(kNurse);
  ask("annual", monday(2), monday(2, 2));  // 3 asked for
  nurseMayRecordAttendance();
  as(kNurse);
  openScreen();
  ASSERT_TRUE(screen->balance());
  EXPECT_EQ(*screen->balance(), (LeaveBalance{21, 5, 3}));
  EXPECT_EQ(text(screen.get(), "staff.balance"), "16 of 21 days left this year, 3 asked for");
  saveScreenshot(*screen, "staff-my-leave");

  click(screen.get(), "staff.ask");
  settle();
  QPointer<AskLeaveDialog> d = openDialog<AskLeaveDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(text(d, "leave.left"), "16 days of annual leave left this year.");
  // Beyond what is left (pending days are counted here): only the field's message.
  type(d, "leave.first", " " + qs(monday(4)));
  type(d, "leave.last", qs(monday(6, 4)) + "  ");
  click(d, "leave.ask");
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(text(d, "leave.last.error"), "Too many days.");
  EXPECT_FALSE(shown(d, "leave.error"));
  // Days with spaces around them are read trimmed; cleared, the kind is annual again.
  auto* kind = d->findChild<QComboBox*>("leave.kind");
  kind->setCurrentIndex(1);
  EXPECT_EQ(d->kind(), "sick");
  kind->setCurrentIndex(-1);
  EXPECT_EQ(d->kind(), "annual");
  EXPECT_EQ(kind->currentText(), "Annual");
  type(d, "leave.last", " " + qs(monday(4, 1)) + " ");
  click(d, "leave.ask");
  settle();
  EXPECT_EQ(d, nullptr);  // asked, closed, and the screen reloads
  settle();
  // A pushed request takes the cloud's time of record, which may be later than this one's own
  // clock, so the order among requests made seconds apart is not pinned here.
  EXPECT_EQ(screen->mine().size(), 3u);
  EXPECT_TRUE(std::ranges::any_of(screen->mine(), [&](const LeaveRequest& r) {
    return r.firstDay == monday(4) && r.lastDay == monday(4, 1) && r.workingDays == 2;
  }));
}

TEST_F(StaffScreenTest, TheDialogsRefusalWithoutAFieldGoesOnItsLine) {
  openHostAs(kNurse);
  auto* d = new AskLeaveDialog(LeaveBalance{21, 0, 0}, *staff);
  QPointer<AskLeaveDialog> kept(d);
  d->show();
  settle();
  // A Saturday and a Sunday: no working day.
  const std::string saturday = monday(1, 5);
  type(d, "leave.first", qs(saturday));
  type(d, "leave.last", qs(monday(1, 6)));
  click(d, "leave.ask");
  settle();
  EXPECT_TRUE(shown(d, "leave.error"));
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->message, "Those days are all weekend days. Leave counts working days.");
  EXPECT_FALSE(shown(d, "leave.last.error"));
  // No days at all: the dates' message only.
  type(d, "leave.first", "");
  type(d, "leave.last", "");
  click(d, "leave.ask");
  settle();
  EXPECT_EQ(text(d, "leave.last.error"), "Check the days.");
  if (kept) kept->close();
  settle();
}

TEST_F(StaffScreenTest, TodaysRosterShowsLeaveForAnAbsentPerson) {
  openHostAs(kNurse);
  const Instant now = host->clock().correctedNow();
  const std::string today = workstationDay(now);
  const auto day = *parseDay(today);
  const auto mondayOf = day - (std::chrono::weekday{day} - std::chrono::Monday);
  const std::string nurse = userId(kNurse);
  cloud_->authorEvent("staff.roster_published", "roster", formatDay(mondayOf),
                      {{"week_of", formatDay(mondayOf)},
                       {"assignments", Json::array({{{"user_id", nurse}, {"date", today}, {"shift_code", "DAY"}}})}});
  receiveDemoFacility(*host);
  // Sick leave over today and the days after, so it holds a working day.
  const std::string id = ask("sick", today, formatDay(day + std::chrono::days(3)));
  as(kAdmin);
  staff->decideLeave(id, true);
  openScreen();
  ASSERT_EQ(screen->chosenTab(), StaffTab::today);
  ASSERT_EQ(screen->today().shifts.size(), 1u);
  const QByteArray key = qs("staff.status." + nurse + ".DAY").toLatin1();
  EXPECT_TRUE(labelled(key, "On leave"));
  EXPECT_TRUE(labelled("staff.figure.rostered", "1"));
  EXPECT_TRUE(labelled("staff.figure.in", "0"));
  saveScreenshot(*screen, "staff-today");
}

// A long list is built a few lines a turn: once the turns have run every line
// stands once, in the order read, and a draw that comes while the lines of
// the one before are still being built leaves none of them behind.
TEST_F(StaffScreenTest, ALongListStandsWholeInOrderThoughADrawComesMidway) {
  openHostAs(kNurse);
  nurseMayRecordAttendance();
  as(kNurse);
  for (int week = 0; week < 20; ++week) ask("sick", monday(week), monday(week));
  openScreen();
  const auto shownIds = [&] {
    std::vector<std::pair<int, std::string>> lines;
    for (QWidget* w : screen->findChildren<QWidget*>()) {
      const std::string name = w->objectName().toStdString();
      if (name.starts_with("staff.mine.") && name != "staff.mine.none") {
        lines.emplace_back(w->mapTo(screen.get(), QPoint(0, 0)).y(), name.substr(std::string("staff.mine.").size()));
      }
    }
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> ids;
    for (const auto& [y, id] : lines) ids.push_back(id);
    return ids;
  };
  const auto readIds = [&] {
    std::vector<std::string> ids;
    for (const LeaveRequest& r : screen->mine()) ids.push_back(r.leaveId);
    return ids;
  };
  ASSERT_EQ(screen->mine().size(), 20u);
  EXPECT_EQ(shownIds(), readIds());

  ask("sick", monday(20), monday(20));
  screen->reload();
  QCoreApplication::processEvents();  // one turn of the lines after the first
  ask("sick", monday(21), monday(21));
  screen->reload();
  settle();
  ASSERT_EQ(screen->mine().size(), 22u);
  EXPECT_EQ(shownIds(), readIds());
}

// The leave waiting for a decision cannot be read: the failure says so over
// the page, and nothing under it waits as if a read were coming.
TEST_F(StaffScreenTest, AFailedReadOfTheLeaveToDecideShowsTheFailure) {
  openHostAs(kAdmin);
  host->services().database->exec("DROP TABLE leave_requests");
  openScreen();
  QWidget* failure = readFailureOf(screen.get());
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->isVisible());
  saveScreenshot(*screen, "staff-failed-read");
}

// A shift the portal sent with hours that do not read: the manager still
// sees the day, that one shift said to be unchecked.
TEST_F(StaffScreenTest, OneShiftWhoseHoursDoNotReadLeavesTheRestOfTheDay) {
  openHostAs(kAdmin);
  const std::string today = workstationDay(host->clock().correctedNow());
  const auto day = *parseDay(today);
  const std::string week = formatDay(day - (std::chrono::weekday{day} - std::chrono::Monday));
  cloud_->authorEvent("catalog.shift_upserted", "shift", "SH-BROKEN",
                      {{"shift_id", "SH-BROKEN"}, {"code", "BROKEN"}, {"name", "Early clinic"}, {"starts", "7am"},
                       {"ends", "15:00"}, {"active", true}});
  const std::string nurse = userId(kNurse), clerk = userId(kClerk);
  cloud_->authorEvent("staff.roster_published", "roster", week,
                      {{"week_of", week},
                       {"assignments", Json::array({{{"user_id", nurse}, {"date", today}, {"shift_code", "DAY"}},
                                                    {{"user_id", clerk}, {"date", today}, {"shift_code", "BROKEN"}}})}});
  receiveDemoFacility(*host);
  openScreen();
  EXPECT_EQ(readFailureOf(screen.get()), nullptr);
  ASSERT_EQ(screen->chosenTab(), StaffTab::today);
  ASSERT_EQ(screen->today().shifts.size(), 1u);
  EXPECT_NE(screen->findChild<QWidget*>(qs("staff.shift." + nurse + ".DAY").toLatin1()), nullptr);
  EXPECT_TRUE(labelled(qs("staff.status." + clerk + ".BROKEN").toLatin1(), "Not checked"));
  EXPECT_TRUE(labelled(qs("staff.unreadable." + clerk + ".BROKEN").toLatin1(),
                       "Early clinic \u00B7 its hours do not read, so this shift is not checked; correct it in the portal"));
  EXPECT_TRUE(labelled("staff.figure.rostered", "2"));
  saveScreenshot(*screen, "staff-today-unreadable-shift");
}

}  // namespace
}  // namespace morvanta
