// A date's attendance from its roster, badge scans and leave: the rules as a
// pure function, and the day view over the workforce tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "workforce/attendance_rules.h"
#include "workforce_desk.h"

namespace morvanta {
namespace {

// "14 07:40", local to the workforce, to an instant in March 2026.
Instant local(const std::string& dayAndTime) {
  // The input must be a two-digit day, one character, then HH:MM. The local time is first read as
  // if it were UTC and the offset is then taken off: "14 07:40" becomes 06:40Z, the offset being
  // one hour.
  return parseTime("2026-03-" + dayAndTime.substr(0, 2) + "T" + dayAndTime.substr(3) + ":00Z") -
         AttendanceRules::kOffset;
}

// The reverse of local: adds the offset, then cuts day and time out of the ISO text, so 06:40Z
// reads "14 07:40". A missing instant gives "-", which is how an absent clock-in or clock-out
// shows in the expected lines.
std::string localText(const std::optional<Instant>& at) {
  if (!at) return "-";
  const std::string t = formatTime(*at + AttendanceRules::kOffset);
  return t.substr(8, 2) + " " + t.substr(11, 5);
}

// Flattens a day into text lines so that a mismatch prints readably. Shift lines come first, then
// the scans no shift took, each group in the order derive gave it, so comparing the lines also
// checks the sorting. The unreadable assignments are left out and must be checked separately.
std::vector<std::string> described(const AttendanceDay& day) {
  std::vector<std::string> out;
  for (const ShiftAttendance& s : day.shifts) {
    out.push_back(s.userId + " " + s.shiftCode + " " + s.status + " " + localText(s.clockIn) + " " +
                  localText(s.clockOut) + " " + std::to_string(s.lateMinutes) + " " + std::to_string(s.overMinutes));
  }
  for (const UnrosteredDay& d : day.unrostered) {
    // One line holds all of a person's left-over scans for one date, for example "2026-03-14|U-A:
    // 14 05:59".
    std::string line = d.date + "|" + d.userId + ":";
    for (const Instant& at : d.scans) line += " " + localText(at);
    out.push_back(line);
  }
  return out;
}

// ShiftTimes takes the end first and the start second: D runs 08:00 to 16:00, E 14:00 to 22:00,
// and N 20:00 to 08:00 the next morning. The shift helper of the fixture below takes them the
// other way round.
const std::map<std::string, ShiftTimes> kShifts = {
    {"D", {"16:00", "08:00"}}, {"E", {"22:00", "14:00"}}, {"N", {"08:00", "20:00"}}};
// Long after every shift below has ended.
const Instant kLater = parseTime("2026-04-01T00:00:00Z");

// The cases sit on both sides of each limit. Arrival is taken from two hours before the start, and
// lateness shows from the eleventh minute. A clock-out is taken up to four hours after the end,
// and time over does not show at 30 minutes but does at 45. Once past its limit the full figure is
// given, not the excess: 08:11 is 11 minutes late.
TEST(AttendanceRules, DerivesEachShiftAndWhatNoShiftTook) {
  struct Case {
    std::string name;
    std::vector<RosteredShift> roster;
    std::vector<std::string> scans;  // of U-A
    // Gives U-A leave on 14 March only. Leave explains an absence but does not hide attendance:
    // with scans the status is still present.
    bool onLeave;
    std::vector<std::string> expected;
  };
  const std::vector<RosteredShift> day = {{"2026-03-14", "D", "U-A"}};
  // In the two-shift case 16:00 lies within reach of both shifts. D takes it as its clock-out,
  // which leaves E only 21:55, 475 minutes after its 14:00 start. In the night case 11:59 is one
  // minute inside the four-hour limit, hence 239 minutes over.
  const std::vector<Case> cases = {
      {"on time", day, {"14 07:40", "14 16:20"}, false, {"U-A D present 14 07:40 14 16:20 0 0"}},
      {"ten minutes is not late", day, {"14 08:10", "14 16:00"}, false, {"U-A D present 14 08:10 14 16:00 0 0"}},
      {"eleven is", day, {"14 08:11", "14 16:00"}, false, {"U-A D late 14 08:11 14 16:00 11 0"}},
      {"thirty minutes is not over", day, {"14 08:00", "14 16:30"}, false, {"U-A D present 14 08:00 14 16:30 0 0"}},
      {"forty-five is", day, {"14 08:00", "14 16:45"}, false, {"U-A D present 14 08:00 14 16:45 0 45"}},
      {"more than two hours early", day, {"14 05:59"}, false,
       {"U-A D absent - - 0 0", "2026-03-14|U-A: 14 05:59"}},
      {"two hours early", day, {"14 06:00"}, false, {"U-A D no_clock_out 14 06:00 - 0 0"}},
      {"out past four hours", day, {"14 08:00", "14 20:01"}, false,
       {"U-A D no_clock_out 14 08:00 - 0 0", "2026-03-14|U-A: 14 20:01"}},
      {"a single late scan", day, {"14 08:25"}, false, {"U-A D no_clock_out 14 08:25 - 25 0"}},
      {"the scans between are taken", day, {"14 12:00", "14 07:55", "14 16:05"}, false,
       {"U-A D present 14 07:55 14 16:05 0 0"}},
      {"on leave and away", day, {}, true, {"U-A D on_leave - - 0 0"}},
      {"on leave and here", day, {"14 08:00", "14 16:00"}, true, {"U-A D present 14 08:00 14 16:00 0 0"}},
      {"two shifts: the first takes first",
       {{"2026-03-14", "D", "U-A"}, {"2026-03-14", "E", "U-A"}},
       {"14 07:50", "14 16:00", "14 21:55"},
       false,
       {"U-A D present 14 07:50 14 16:00 0 0", "U-A E no_clock_out 14 21:55 - 475 0"}},
      {"an unknown shift", {{"2026-03-14", "X", "U-A"}}, {"14 08:00"}, false, {"2026-03-14|U-A: 14 08:00"}},
      {"a night shift out by noon", {{"2026-03-14", "N", "U-A"}}, {"14 19:50", "15 11:59"}, false,
       {"U-A N present 14 19:50 15 11:59 0 239"}},
      {"last night's clock-out today", day, {"14 07:58", "14 16:02", "15 00:30"}, false,
       {"U-A D present 14 07:58 14 16:02 0 0", "2026-03-15|U-A: 15 00:30"}},
      {"nothing", {}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::vector<Instant>> scans;
    // Scans go in as the case lists them, which need not be in time order: one case gives 12:00
    // before 07:55 and still expects 07:55 as the clock-in.
    for (const std::string& s : c.scans) scans["U-A"].push_back(local(s));
    std::map<std::string, std::set<std::string>> leave;
    if (c.onLeave) leave["U-A"] = {"2026-03-14"};
    EXPECT_EQ(described(AttendanceRules::derive(leave, c.roster, scans, kShifts, kLater)), c.expected);
  }
}

// Roster and scans are handed over out of order on purpose, as U-B, U-A, then the earlier date.
// U-A's 23:30 lies beyond 20:00, the last clock-out D accepts, so it is left over and 08:05 stands
// without a clock-out.
TEST(AttendanceRules, AssignmentsGoByDateThenUserAndLeftOversByDayThenUser) {
  std::map<std::string, std::vector<Instant>> scans = {
      {"U-B", {local("14 08:00"), local("14 16:00"), local("13 09:00")}},
      {"U-A", {local("14 08:05"), local("14 23:30")}}};
  const AttendanceDay day = AttendanceRules::derive(
      {}, {{"2026-03-14", "D", "U-B"}, {"2026-03-14", "D", "U-A"}, {"2026-03-13", "E", "U-C"}}, scans, kShifts,
      kLater);
  EXPECT_EQ(described(day), (std::vector<std::string>{"U-C E absent - - 0 0", "U-A D no_clock_out 14 08:05 - 0 0",
                                                      "U-B D present 14 08:00 14 16:00 0 0",
                                                      "2026-03-13|U-B: 13 09:00", "2026-03-14|U-A: 14 23:30"}));
}

// One shift whose hours do not read, or an assignment whose date does not:
// that one is listed unreadable and takes no scans, and the rest of the day
// is worked out as ever.
TEST(AttendanceRules, AShiftWhoseHoursDoNotReadIsListedAndTheRestStands) {
  std::map<std::string, ShiftTimes> shifts = kShifts;
  // The end reads and the start, "8am", does not; one bad half is enough to make the shift
  // unreadable.
  shifts.emplace("X", ShiftTimes{"16:00", "8am"});
  std::map<std::string, std::vector<Instant>> scans = {{"U-A", {local("14 08:02")}},
                                                       {"U-B", {local("14 08:00"), local("14 16:00")}}};
  const AttendanceDay day = AttendanceRules::derive(
      {}, {{"2026-03-14", "X", "U-A"}, {"2026-03-14", "D", "U-B"}, {"14 March", "D", "U-C"}}, scans, shifts, kLater);
  // U-A's 08:02 would have suited a morning shift, but an unreadable assignment claims nothing, so
  // the scan turns up among the left-overs.
  EXPECT_EQ(described(day),
            (std::vector<std::string>{"U-B D present 14 08:00 14 16:00 0 0", "2026-03-14|U-A: 14 08:02"}));
  // Dates are sorted as text here, so "14 March" comes before "2026-03-14" although it was last in
  // the roster.
  EXPECT_EQ(day.unreadable,
            (std::vector<RosteredShift>{{"14 March", "D", "U-C"}, {"2026-03-14", "X", "U-A"}}));
}

// An end at or before the start belongs to the next day: 20:00 to 08:00 covers twelve hours, and
// 00:00 to 00:00 a full twenty-four, not an empty window.
TEST(AttendanceRules, TheWindowIsTheDatesLocalTimesInUtc) {
  EXPECT_EQ(AttendanceRules::window("2026-03-14", "20:00", "08:00"),
            std::make_pair(parseTime("2026-03-14T19:00:00Z"), parseTime("2026-03-15T07:00:00Z")));
  EXPECT_EQ(AttendanceRules::window("2026-03-14", "00:00", "00:00"),
            std::make_pair(parseTime("2026-03-13T23:00:00Z"), parseTime("2026-03-14T23:00:00Z")));
  // The clock must be exactly two ASCII digits, a colon and two digits, within 00:00 to 23:59. One
  // entry starts with a full-width zero, which looks right on screen and is still refused. The
  // parser reports a bad time as no value, while the window built on it throws.
  for (const char* bad : {"24:00", "7:00", "07:60", "07:5", "07-00", " 07:00", "０7:00", ""}) {
    EXPECT_FALSE(AttendanceRules::clockMinutes(bad).has_value()) << bad;
    EXPECT_THROW(AttendanceRules::window("2026-03-14", bad, "16:00"), FormatError) << bad;
  }
  EXPECT_EQ(AttendanceRules::clockMinutes("23:59"), 23 * 60 + 59);
  // The date is checked against the calendar as well as for its shape.
  EXPECT_THROW(AttendanceRules::window("2026-02-30", "08:00", "16:00"), FormatError);
}

// Writes rows straight into the workforce tables, past the service and its events, so a test can
// set up any roster, scan or leave. The user ids used with these helpers mostly have no staff row,
// which the day view does not need.
struct AttendanceDayTest : ::testing::Test {
  test::WorkforceDesk desk;

  void shift(const std::string& id, const std::string& code, const std::string& starts, const std::string& ends) {
    desk.m.db->prepare("INSERT INTO shifts (shift_id, code, name, starts, ends, active) VALUES (?, ?, ?, ?, ?, 1)")
        .bindAll(id, code, "Shift " + code, starts, ends)
        .run();
  }
  void rostered(const std::string& userId, const std::string& date, const std::string& code) {
    desk.m.db->prepare("INSERT INTO roster_assignments (week_of, user_id, date, shift_code) VALUES ('W', ?, ?, ?)")
        .bindAll(userId, date, code)
        .run();
  }
  // The scan id is built from user and time, so scanning one person twice at the same minute in a
  // test would repeat the id. The time is stored as the service itself writes it.
  void scanned(const std::string& userId, const std::string& dayAndTime) {
    desk.m.db->prepare("INSERT INTO attendance_scans (scan_id, user_id, scanned_at, point_device_id) "
                       "VALUES (?, ?, ?, 'DEV-GATE')")
        .bindAll("S-" + userId + dayAndTime, userId, WorkforceService::iso(local(dayAndTime)))
        .run();
  }
  // The decision is stored as given, with no check of balance or overlap. Both days count as
  // leave: a request ending on the 14th covers the 14th.
  void leave(const std::string& userId, const std::string& first, const std::string& last,
             const std::string& decision, bool withdrawn = false) {
    desk.m.db->prepare("INSERT INTO leave_requests (leave_id, user_id, kind, first_day, last_day, decision, "
                       "withdrawn) VALUES (?, ?, 'annual', ?, ?, ?, ?)")
        .bindAll("L-" + userId + first + decision, userId, first, last, decision, withdrawn ? 1 : 0)
        .run();
  }
};

// U-C, U-D and U-E share a roster line and have no scans, so their leave alone tells them apart:
// approved gives on_leave, withdrawn or refused gives absent. U-B is missing from the result
// because the shift belongs to the 13th, yet it must still be read, or 07:55 would appear as a
// left-over of the 14th.
TEST_F(AttendanceDayTest, TheDateReadsItsRosterScansAndLeaveAndKeepsOnlyItsOwnLeftOvers) {
  shift("SH-1", "D", "08:00", "16:00");
  shift("SH-2", "N", "20:00", "08:00");
  rostered("U-A", "2026-03-14", "D");
  rostered("U-B", "2026-03-13", "N");  // last night's shift takes this morning's scan
  rostered("U-C", "2026-03-14", "D");
  rostered("U-D", "2026-03-14", "D");
  rostered("U-E", "2026-03-14", "D");
  rostered("U-A", "2026-03-15", "D");
  scanned("U-A", "14 07:50");
  scanned("U-A", "14 16:10");
  scanned("U-A", "13 15:00");  // yesterday's: dropped
  scanned("U-A", "16 01:30");  // beyond the read: never seen
  scanned("U-B", "14 07:55");
  leave("U-C", "2026-03-10", "2026-03-14", "approved");
  leave("U-D", "2026-03-14", "2026-03-20", "approved", true);
  leave("U-E", "2026-03-14", "2026-03-14", "refused");
  // Well after the last shift has ended, so the statuses are final and none reads as still to
  // come.
  desk.at("2026-03-16T12:00:00.000Z");

  const std::vector<std::string> expected = {"U-A D present 14 07:50 14 16:10 0 0", "U-C D on_leave - - 0 0",
                                             "U-D D absent - - 0 0", "U-E D absent - - 0 0"};
  EXPECT_EQ(described(desk.service.day("2026-03-14")), expected);

  // The workstation's zone has no part in it.
  const char* was = std::getenv("TZ");
  // Copied before the first setenv, which may invalidate the text getenv points to. Afterwards the
  // old pointer serves only to tell whether TZ was set at all.
  const std::string saved = was ? was : "";
  for (const char* zone : {"UTC", "Africa/Lagos", "America/Los_Angeles"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(described(desk.service.day("2026-03-14")), expected) << zone;
  }
  // Puts the process back as it was, since TZ is shared with every test that runs after this one.
  // A TZ that was not set is removed, not set to nothing, and tzset makes the C library notice.
  if (was) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();

  EXPECT_EQ(described(desk.service.day("2026-03-20")), std::vector<std::string>{});
  EXPECT_THROW(desk.service.day("14 March"), FormatError);
  // A shift time the portal should never send: that shift's rows are listed
  // unreadable, the rest of the view stands.
  desk.m.db->exec("UPDATE shifts SET ends = '4pm' WHERE code = 'D'");
  const AttendanceDay broken = desk.service.day("2026-03-14");
  // Without this the loop below would pass on an empty list. U-A is also rostered on D for the
  // 15th, but only rows of the date asked for may be listed.
  ASSERT_FALSE(broken.unreadable.empty());
  for (const RosteredShift& r : broken.unreadable) EXPECT_EQ(r.shiftCode + " " + r.date, "D 2026-03-14");
  for (const ShiftAttendance& a : broken.shifts) EXPECT_NE(a.shiftCode, "D");
}

// One date seen at every hour, each scan recorded as its hour comes: a day
// shift on time, one late who never clocks out, one who never comes, and a
// night nurse who also worked last night and looked in at noon.
TEST_F(AttendanceDayTest, EveryHourOfTheDayAgreesWithTheScansSoFar) {
  // The clock moves forward hour by hour and the view is asked afresh each time, so these statuses
  // depend on the present moment as well as on the scans.
  shift("SH-1", "D", "08:00", "16:00");
  shift("SH-2", "N", "20:00", "08:00");
  for (const char* who : {"U-A", "U-B", "U-C"}) rostered(who, "2026-03-14", "D");
  rostered("U-N", "2026-03-13", "N");
  rostered("U-N", "2026-03-14", "N");
  // Must stay in time order: the recording loop stops at the first scan still to come.
  const std::vector<std::pair<std::string, std::string>> scans = {
      {"U-N", "13 19:58"}, {"U-A", "14 07:50"}, {"U-N", "14 08:02"}, {"U-N", "14 13:12"}, {"U-B", "14 13:13"},
      {"U-A", "14 16:10"}, {"U-N", "14 19:55"}, {"U-N", "15 08:05"}};
  const std::string before = "not_in_yet", on = "on_shift";
  struct Hour {
    std::string at;  // local "DD HH"
    std::string a, b, c, n, unrostered;
  };
  std::vector<Hour> hours;
  // Each row states what is known at the full hour, so a scan shows from the next hour on. U-A
  // clocks in at 07:50, is on shift at 08, has no clock-out at 16 when the shift ends, and is
  // present at 17, after the 16:10 scan. U-N's 13:12 shows from 14 as a left-over: last night's
  // shift takes scans until 12:00 and tonight's from 18:00.
  for (int h = 0; h < 24; ++h) {
    char at[8];
    std::snprintf(at, sizeof at, "14 %02d", h);
    Hour row{at, h < 8 ? before : h < 16 ? on : h < 17 ? "no_clock_out" : "present",
             h < 14 ? before : h < 16 ? on : "no_clock_out", h < 16 ? before : "absent", h < 20 ? before : on,
             h < 14 ? "" : "U-N 13:12"};
    hours.push_back(row);
  }
  hours.push_back({"15 08", "present", "no_clock_out", "absent", "no_clock_out", "U-N 13:12"});  // out at 08:05
  hours.push_back({"15 09", "present", "no_clock_out", "absent", "present", "U-N 13:12"});

  // Lives outside the loop so that each scan is written once, at the first hour not earlier than
  // it. The first round, at midnight, already writes the scan of the 13th.
  std::size_t recorded = 0;
  for (const Hour& h : hours) {
    SCOPED_TRACE(h.at);
    const Instant now = local(h.at + ":00");
    for (; recorded < scans.size() && local(scans[recorded].second) <= now; ++recorded) {
      scanned(scans[recorded].first, scans[recorded].second);
    }
    desk.m.clock.set(now);
    const AttendanceDay day = desk.service.day("2026-03-14");
    std::map<std::string, std::string> status;
    for (const ShiftAttendance& s : day.shifts) status[s.userId] = s.status;
    // Checked beside the map because the map keeps one status per person: a second row for U-N,
    // from last night, would overwrite the first unnoticed.
    EXPECT_EQ(day.shifts.size(), 4u);  // last night's shift is not this date's
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"U-A", h.a}, {"U-B", h.b}, {"U-C", h.c}, {"U-N", h.n}}));
    std::string left;
    for (const UnrosteredDay& d : day.unrostered) {
      // Drops the day from the text, leaving "U-N 13:12".
      for (const Instant& at : d.scans) left += (left.empty() ? "" : ", ") + d.userId + " " + localText(at).substr(3);
    }
    EXPECT_EQ(left, h.unrostered);
  }
  // The late arrival keeps her minutes whatever her status.
  const AttendanceDay done = desk.service.day("2026-03-14");
  // Rows are sorted by user, so index 1 is U-B. From 08:00 to 13:13 is 313 minutes, still given
  // although the status says no_clock_out.
  EXPECT_EQ(done.shifts[1].userId, "U-B");
  EXPECT_EQ(done.shifts[1].lateMinutes, 313);
}

TEST_F(AttendanceDayTest, ShiftsByCodeAndStaffNames) {
  shift("SH-1", "D", "08:00", "16:00");
  shift("SH-2", "D", "07:00", "15:00");
  // The retired shift is read as well and even wins the code they share, so being inactive does
  // not keep a shift out of this map.
  desk.m.db->exec("UPDATE shifts SET active = 0 WHERE shift_id = 'SH-2'");
  const std::map<std::string, Shift> shifts = desk.service.shifts();
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_EQ(shifts.at("D").shiftId, "SH-2");  // the later of the two read
  const std::map<std::string, std::string> names = desk.service.staffNames();
  EXPECT_EQ(names.at("U-ADA"), "Ada Eze");
  EXPECT_EQ(names.at("U-OFF"), "Tunde Lawal");  // disabled staff keep their names
}

}  // namespace
}  // namespace morvanta
