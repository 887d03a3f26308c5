/*
 * Checks the figures, tables and exceptions of three operational reports: new patients, visits by
 * type, and devices and sync. Most tests seed rows through the fixture helpers, run a report with
 * engine.run, and compare row keys, cell values and the event ids behind each number. Times are
 * stored in UTC while the reports group and print by a local clock one hour ahead. Waits and
 * silences that are still running are measured to the time set with at, so that call has to match
 * the expected minutes. Visits and queue entries must go in through the helpers, which refresh the
 * report lines after each insert.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report_kit.h"
#include "visits/visit_for.h"
#include "visits/visit_report_lines.h"
#include "visits/wait_times.h"

namespace morvanta {
namespace {

using test::kCashier;

struct OperationalReportsTest : test::ReportKit {
  // Both ends of a query's period are included, so the same date twice asks for that one day.
  ReportQuery day{"2026-03-04", "2026-03-04"};

  // Logs a registration and returns its event id, which the tests then look for in the report's
  // cells. Any device other than DEV-A is set afterwards by rewriting the stored event.
  std::string registered(const std::string& time, const Actor& actor, const std::string& deviceId = "DEV-A") {
    const std::string id = logged("patient.registered", time, actor);
    if (deviceId != "DEV-A") {
      // The sequence number moves together with the device. Adding 100000 keeps the changed row
      // well away from the low numbers that a short test uses up.
      m.db->prepare("UPDATE events SET device_id = ?, device_seq = device_seq + 100000 WHERE event_id = ?")
          .bindAll(deviceId, id)
          .run();
    }
    return id;
  }
  // The opening event's id is derived from the visit's, so visit V1 is expected in a cell as
  // EV-V1. No such event is logged; the report only has to carry the id through.
  void visit(const std::string& id, const std::string& patient, const std::string& type, const std::string& dept,
             const std::string& openedAt, const std::string& status = "open") {
    m.db->prepare(
           "INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, opened_at_device, "
           "opened_event_id, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'DEV-A', ?, ?)")
        .bindAll(id, patient, type, status, dept, openedAt, "EV-" + id, openedAt)
        .run();
    VisitReportLines::writeOf(*m.db, id);  // as the visit projector keeps them
  }
  // Leaving out calledAt or endedEventId stores NULL. Every entry has the patient P and the
  // department OPD whatever its visit says, so a patient count or a department group that comes
  // out right must have been taken from the visit.
  void entry(const std::string& id, const std::string& visitId, const std::string& status, const std::string& enteredAt,
             const std::optional<std::string>& calledAt = std::nullopt,
             const std::optional<std::string>& endedEventId = std::nullopt) {
    m.db->prepare(
           "INSERT INTO queue_entries (entry_id, visit_id, patient_id, ticket_number, department_code, priority, "
           "status, entered_at, entered_event_id, called_at, ended_event_id, updated_at) "
           "VALUES (?, ?, 'P', 'T', 'OPD', 'normal', ?, ?, ?, ?, ?, ?)")
        .bindAll(id, visitId, status, enteredAt, "EN-" + id, calledAt, endedEventId, enteredAt)
        .run();
    // The visit's lines were first written before this entry existed, so they are written again
    // after the insert. Without this the report would not see the entry's wait or its leaving. The
    // visit therefore has to be inserted before its entries.
    VisitReportLines::writeOf(*m.db, visitId);
  }
  void peer(const std::string& id, const std::string& status, const std::optional<std::string>& lastSeen,
            const std::string& host = "") {
    // An empty host is stored as NULL rather than as an empty text, and the report then shows the
    // device id as the name.
    m.db->prepare("INSERT INTO peers (device_id, role, hostname, status, last_seen_at) VALUES (?, 'station', ?, ?, ?)")
        .bindAll(id, host.empty() ? std::optional<std::string>() : host, status, lastSeen)
        .run();
  }
};

// Two registrations by the same clerk on the same day and machine share a row. A different
// machine, actor or local day starts a new one, and the row key joins these three with bars.
TEST_F(OperationalReportsTest, NewPatientsGroupByLocalDayClerkAndMachine) {
  const Actor ada{"U-ADA", "clerk"}, import{"system", "system.import"};
  m.staff("U-ADA", "Ada Obi", {});
  const std::string a1 = registered("2026-03-04T08:00:00.000Z", ada);
  const std::string a2 = registered("2026-03-04T09:00:00.000Z", ada);
  const std::string b1 = registered("2026-03-04T10:00:00.000Z", ada, "DEV-B");
  // 23:30 UTC is half past midnight the next local day.
  const std::string late = registered("2026-03-04T23:30:00.000Z", ada);
  const std::string imported = registered("2026-03-04T11:00:00.000Z", import);
  // Falls on 6 March, a day after the period ends, so it must not appear in any row or total.
  registered("2026-03-06T11:00:00.000Z", ada);

  const ReportResult r = engine.run("new-patients", ReportQuery{"2026-03-04", "2026-03-05"});
  const ReportTable& t = *r.first();
  std::vector<std::string> keys;
  for (const ReportRow& row : t.rows) keys.push_back(row.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"2026-03-04|U-ADA|DEV-A", "2026-03-04|U-ADA|DEV-B",
                                            "2026-03-04|system|DEV-A", "2026-03-05|U-ADA|DEV-A"}));
  EXPECT_EQ(columnTexts(t, 1), (std::vector<std::string>{"Ada Obi", "Ada Obi", "the system", "Ada Obi"}));
  EXPECT_EQ(columnTexts(t, 2), (std::vector<std::string>{"this device", "DEV-B", "this device", "this device"}));
  // Cells compare by value and event ids together, so the order of the ids matters too: a1 was
  // registered before a2.
  EXPECT_EQ(t.rows[0].cells[3], (ReportCell{std::int64_t{2}, {a1, a2}}));
  EXPECT_EQ(t.rows[1].cells[3].eventIds, (std::vector<std::string>{b1}));
  EXPECT_EQ(number(t.rows[2].cells[4]), 1);
  EXPECT_EQ(t.rows[3].cells[3].eventIds, (std::vector<std::string>{late}));
  // The table's totals count all five registrations, with the imported one repeated in its own
  // column. The headline figure below leaves it out, 5 - 1 = 4, and mentions it in the note.
  EXPECT_EQ(number(t.totals->at(3)), 5);
  EXPECT_EQ(number(t.totals->at(4)), 1);

  const ReportFigure& f = figure(r, "new_patients");
  EXPECT_EQ(f.value, 4);
  EXPECT_EQ(f.note, "1 brought in by an import");
  // The figure's value is 4, yet its evidence holds five ids, because the imported registration
  // stays traceable.
  EXPECT_EQ(f.eventIds.size(), 5u);
  EXPECT_NE(std::ranges::find(f.eventIds, imported), f.eventIds.end());
  EXPECT_EQ(r.period, "4 Mar 2026 to 5 Mar 2026");
  EXPECT_TRUE(r.exceptions.empty());

  const ReportResult none = engine.run("new-patients", ReportQuery{"2026-03-10", "2026-03-10"});
  EXPECT_TRUE(none.rows().empty());
  EXPECT_EQ(figure(none, "new_patients").note, "");
  EXPECT_EQ(none.first()->empty, "Nobody was registered on these days.");
}

// An even count takes the mean of the middle two, and a half goes away from zero: 10 and 15 give
// 12.5, so 13, and -3 and -4 give -3.5, so -4. The input need not be sorted, and an empty list
// gives 0.
TEST_F(OperationalReportsTest, MedianHalvesAwayFromZero) {
  const std::vector<std::pair<std::vector<std::int64_t>, std::int64_t>> cases = {
      {{}, 0}, {{7}, 7}, {{10, 20, 30, 45}, 25}, {{15, 10}, 13}, {{3, 4}, 4}, {{-3, -4}, -4}, {{45, 10, 30}, 30},
  };
  for (const auto& [minutes, median] : cases) EXPECT_EQ(ReportEngine::median(minutes), median) << minutes.size();
}

TEST_F(OperationalReportsTest, VisitsByTypeWithTheirWaitsAndWhoLeft) {
  // Gives OPD its display name. XRAY gets none, so its row shows the bare code.
  m.fromPortal("facility.settings_changed", "facility",
               {{"settings", {{"queue_departments", {{{"code", "OPD"}, {"name", "Outpatients"}}}}}}});
  // Noon is the end point for waits still running: an entry from 11:45 has waited 15 minutes, and
  // one from 10:00 that was never called 120.
  at("2026-03-04T12:00:00.000Z");
  visit("V1", "P1", "outpatient", "OPD", "2026-03-04T08:00:00.000Z");
  visit("V2", "P2", "outpatient", "OPD", "2026-03-04T08:30:00.000Z");
  visit("V3", "P1", "emergency", "XRAY", "2026-03-04T09:00:00.000Z");
  // A cancelled visit is left out along with its entry E8, so neither its 50 minutes nor its
  // leaving may show.
  visit("V4", "P3", "outpatient", "OPD", "2026-03-04T09:00:00.000Z", "cancelled");
  // Opened two days early. The visit's opening day decides what belongs to the period, so its
  // entry E9 is ignored although it was entered on 4 March. Its wait of 170 minutes would
  // otherwise become the longest.
  visit("V5", "P4", "outpatient", "OPD", "2026-03-02T09:00:00.000Z");
  visit("V6", "P5", "walk_in", "OPD", "2026-03-04T10:00:00.000Z");
  // Waits of 10 and 20 on one visit, 30 and 45 on another: median 25.
  entry("E1", "V1", "done", "2026-03-04T08:00:00.000Z", "2026-03-04T08:10:00.000Z");
  // Waits are cut to whole minutes: 20 minutes 59 seconds count as 20.
  entry("E2", "V1", "called", "2026-03-04T09:00:00.000Z", "2026-03-04T09:20:59.000Z");
  entry("E3", "V2", "done", "2026-03-04T08:30:00.000Z", "2026-03-04T09:00:00.000Z");
  entry("E4", "V2", "left", "2026-03-04T10:00:00.000Z", "2026-03-04T10:45:00.000Z", "EV-LEFT");
  // Still waiting: 15 minutes until the run; no entry time: no wait.
  entry("E5", "V3", "waiting", "2026-03-04T11:45:00.000Z");
  entry("E6", "V3", "called", "2026-03-04T09:00:00.000Z", "2026-03-04T09:10:00.000Z");
  entry("E7", "V3", "waiting", "");
  entry("E8", "V4", "left", "2026-03-04T09:00:00.000Z", "2026-03-04T09:50:00.000Z", "EV-CANCELLED");
  entry("E9", "V5", "left", "2026-03-04T09:00:00.000Z", "2026-03-04T11:50:00.000Z", "EV-OLD");
  entry("E10", "V6", "left", "2026-03-04T10:00:00.000Z", std::nullopt, std::nullopt);

  const ReportResult r = engine.run("visits-by-type", day);
  const ReportTable& t = *r.first();
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0].key, "emergency|XRAY");
  EXPECT_EQ(columnTexts(t, 0), (std::vector<std::string>{"Emergency", "Outpatient", "walk_in"}));
  EXPECT_EQ(columnTexts(t, 1), (std::vector<std::string>{"XRAY", "Outpatients", "Outpatients"}));
  // Numeric cells read as text with a leading hash. Columns 2 to 5 are visits, distinct patients,
  // median wait and longest wait.
  EXPECT_EQ(columnTexts(t, 2), (std::vector<std::string>{"#1", "#2", "#1"}));
  EXPECT_EQ(columnTexts(t, 3), (std::vector<std::string>{"#1", "#2", "#1"}));
  // The emergency row has waits of 15 and 10, so 12.5 becomes 13. E7 has no entry time and adds
  // nothing; counted as a zero it would pull the median down to 10.
  EXPECT_EQ(columnTexts(t, 4), (std::vector<std::string>{"#13", "#25", "#120"}));
  EXPECT_EQ(columnTexts(t, 5), (std::vector<std::string>{"#15", "#45", "#120"}));
  EXPECT_EQ(t.rows[1].cells[2].eventIds, (std::vector<std::string>{"EV-V1", "EV-V2"}));
  EXPECT_EQ(t.rows[1].cells[6], (ReportCell{std::int64_t{1}, {"EV-LEFT"}}));
  // A left entry without an ending event points at its entering one.
  EXPECT_EQ(t.rows[2].cells[6].eventIds, (std::vector<std::string>{"EN-E10"}));
  const std::vector<ReportCell>& totals = *t.totals;
  EXPECT_EQ(number(totals[2]), 4);
  EXPECT_EQ(number(totals[3]), 3);  // P1 counted once over two groups
  // The total is the median of all seven waits together, not a median of the row medians 13, 25
  // and 120, which would be 25.
  EXPECT_EQ(number(totals[4]), 20);  // of 10, 10, 15, 20, 30, 45 and 120
  EXPECT_EQ(number(totals[5]), 120);

  EXPECT_EQ(figure(r, "visits").value, 4);
  EXPECT_EQ(figure(r, "waiting_longest").value, 120);
  EXPECT_EQ(figure(r, "left_without_being_seen").eventIds, (std::vector<std::string>{"EV-LEFT", "EN-E10"}));
  ASSERT_EQ(r.exceptions.size(), 1u);
  EXPECT_EQ(r.exceptions[0].text, "2 patients left the queue; the longest wait of the day was 2 h 00 min.");
  EXPECT_EQ(r.exceptions[0].severity, ReportSeverity::high);
}

// Each wait as the queue measures it, whatever the form of its times and
// whichever day the lines before it were on: a visit of its own type each,
// so that each row's median is its one wait.
TEST_F(OperationalReportsTest, VisitsByTypeWaitsAreTheQueuesWhateverTheFormOfTheirTimes) {
  at("2026-03-04T12:00:00.000Z");
  struct Case {
    std::string status, enteredAt;
    std::optional<std::string> calledAt;
  };
  const std::vector<Case> cases = {
      {"done", "2026-03-04T08:00:00.000Z", "2026-03-04T08:10:59.999Z"},
      {"done", "2026-03-04T08:00:00.000Z", "2026-03-04T08:10:00Z"},            // the same day, written shorter
      {"done", "2026-03-04T09:00:00.000Z", "2026-03-04T09:30:00.000+01:00"},  // an hour ahead: before entering
      {"done", "2026-03-03T23:50:00.000Z", "2026-03-04T00:20:00.000Z"},       // over midnight
      {"done", "2026-03-03T08:00:00.000Z", "2026-03-04T08:00:00.000Z"},       // the day before, the same clock
      {"done", "2026-03-04T07:00:00.000Z", "2026-03-04T06:59:00.000Z"},       // a clock behind
      {"waiting", "2026-03-04T11:45:30.000Z", "2026-03-04T11:46:00.000Z"},    // measured to the run
      {"called", "2026-03-04 10:00:00Z", "2026-03-04T10:05:00.000Z"},
  };
  std::vector<std::int64_t> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = "V" + std::to_string(i), opened = "2026-03-04T08:0" + std::to_string(i) + ":00.000Z";
    // Types t0 to t7 sort in the order of the cases, so the report's rows can be compared with the
    // expected list position by position.
    visit(id, "P" + std::to_string(i), "t" + std::to_string(i), "OPD", opened);
    entry("E" + id, id, cases[i].status, cases[i].enteredAt, cases[i].calledAt);
    // Uses the same moment as the report's run; another one would change the result of the case
    // that is still waiting.
    const Duration wait = visits::waitedBy(cases[i].enteredAt, cases[i].status, cases[i].calledAt,
                                           parseTime("2026-03-04T12:00:00.000Z"));
    expected.push_back(std::chrono::duration_cast<std::chrono::minutes>(wait).count());
  }
  // The literal minutes stop the queue's rule and the report from drifting together unnoticed. A
  // call before entering gives 0 rather than a negative wait, and the waiting entry ignores its
  // called time: 11:45:30 to noon is 14 whole minutes.
  EXPECT_EQ(expected, (std::vector<std::int64_t>{10, 10, 0, 30, 1440, 0, 14, 5}));
  const ReportResult r = engine.run("visits-by-type", day);
  std::vector<std::int64_t> medians;
  for (const ReportRow& row : r.rows()) medians.push_back(number(row.cells[4]));
  EXPECT_EQ(medians, expected);
}

// Sixty pairs of a type and a department, each seen again after the last
// is first seen, and two pairs that write the same key, which make one row.
TEST_F(OperationalReportsTest, VisitsByTypeGroupsEveryPairByItsKey) {
  at("2026-03-04T12:00:00.000Z");
  int minute = 0;
  // Opens each visit one minute after the last, so opening order and id order agree. The first is
  // V100 at 00:00 and the last V221 at 02:01.
  const auto open = [&](const std::string& type, const std::string& dept) {
    const std::string id = "V" + std::to_string(100 + minute);
    const std::string opened = "2026-03-04T" + std::string(minute < 600 ? "0" : "") + std::to_string(minute / 60) +
                               ":" + (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) + ":00.000Z";
    ++minute;
    visit(id, "P1", type, dept, opened);
  };
  for (int round = 0; round < 2; ++round) {
    // Twenty types, t10 to t29, by three departments. Two-digit numbers keep text order equal to
    // numeric order, which the expected keys rely on.
    for (int i = 0; i < 60; ++i) open("t" + std::to_string(10 + i / 3), "D" + std::to_string(i % 3));
  }
  // Both pairs write the key a|b|c. They share one row, and its type cell shows a|b, from the
  // visit opened first.
  open("a|b", "c");
  open("a", "b|c");
  const ReportResult r = engine.run("visits-by-type", day);
  ASSERT_EQ(r.rows().size(), 61u);
  EXPECT_EQ(r.rows()[0].key, "a|b|c");
  EXPECT_EQ(r.rows()[0].cells[0], (ReportCell{std::string("a|b"), {}}));
  EXPECT_EQ(r.rows()[0].cells[2].eventIds, (std::vector<std::string>{"EV-V220", "EV-V221"}));
  for (std::size_t i = 1; i < r.rows().size(); ++i) {
    const std::string expectedKey = "t" + std::to_string(10 + (i - 1) / 3) + "|D" + std::to_string((i - 1) % 3);
    EXPECT_EQ(r.rows()[i].key, expectedKey);
    // Row i holds one visit from each round, 60 apart: row 1 has V100 and V160, row 60 has V159
    // and V219.
    EXPECT_EQ(r.rows()[i].cells[2].eventIds,
              (std::vector<std::string>{"EV-V" + std::to_string(99 + i), "EV-V" + std::to_string(159 + i)}));
  }
  // Two rounds of 60 and the two visits that share a key make 122.
  EXPECT_EQ(number(r.totals()->at(2)), 122);
}

TEST_F(OperationalReportsTest, OnePatientWhoLeftReadsInTheSingular) {
  at("2026-03-04T12:00:00.000Z");
  visit("V1", "P1", "outpatient", "OPD", "2026-03-04T08:00:00.000Z");
  entry("E1", "V1", "left", "2026-03-04T08:00:00.000Z", "2026-03-04T08:45:00.000Z", "EV-LEFT");
  const ReportResult r = engine.run("visits-by-type", day);
  ASSERT_EQ(r.exceptions.size(), 1u);
  EXPECT_EQ(r.exceptions[0].text, "1 patient left the queue; the longest wait of the day was 45 min.");
  // No department names are set in this test, so the code itself is shown.
  EXPECT_EQ(r.rows()[0].cells[1], (ReportCell{std::string("OPD"), {}}));

  const ReportResult empty = engine.run("visits-by-type", ReportQuery{"2026-03-05", "2026-03-05"});
  EXPECT_TRUE(empty.rows().empty());
  EXPECT_TRUE(empty.exceptions.empty());
  // With no waits in the period the median and the longest wait are 0, and the totals row is still
  // there.
  EXPECT_EQ(number(empty.totals()->at(4)), 0);
  EXPECT_EQ(number(empty.totals()->at(5)), 0);
}

// Guards against a visit being counted once per entry: 1200 visits carry 1205 entries, yet the
// visit counts must stay at 1200. The 700 distinct patients come from i % 700, so many of them
// have two visits.
TEST_F(OperationalReportsTest, AMonthOfVisitsCountsEachVisitOnceWhateverItsEntries) {
  at("2026-03-31T20:00:00.000Z");
  // Forty-odd visits open at each day's 08:00: ties go in visit order.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> byType;
  m.db->transaction([&] {
    for (int i = 0; i < 1200; ++i) {
      const std::string id = "V" + std::to_string(10000 + i);
      const std::string opened = "2026-03-" + std::string(i % 28 + 1 < 10 ? "0" : "") + std::to_string(i % 28 + 1) +
                                 "T08:00:00.000Z";
      visit(id, "P" + std::to_string(i % 700), i % 3 == 0 ? "emergency" : "outpatient", "OPD", opened);
      byType[i % 3 == 0 ? "emergency" : "outpatient"].push_back({opened, id});
      // The wait is i % 50 minutes, which makes 49 the longest. The day is copied out of the
      // opening time, so every entry is called on the day it was entered.
      entry("E" + id, id, "done", opened, "2026-03-" + opened.substr(8, 2) + "T08:" +
                                             std::string(i % 50 < 10 ? "0" : "") + std::to_string(i % 50) + ":00.000Z");
      // The visits around the first chunk's edge carry a second entry.
      if (i >= 498 && i <= 502) entry("F" + id, id, "left", opened, opened, "EV-L" + id);
    }
  });
  const ReportResult r = engine.run("visits-by-type", ReportQuery{"2026-03-01", "2026-03-31"});
  EXPECT_EQ(figure(r, "visits").value, 1200);
  EXPECT_EQ(figure(r, "waiting_longest").value, 49);
  EXPECT_EQ(figure(r, "left_without_being_seen").value, 5);
  std::int64_t entries = 0;
  for (const ReportRow& row : r.rows()) entries += number(row.cells[2]);
  EXPECT_EQ(entries, 1200);
  EXPECT_EQ(number(r.totals()->at(3)), 700);
  std::vector<std::string> opened;
  // The visits figure lists its events row by row, emergency before outpatient, and within a type
  // by opening time and then by id. The map's own order and the sort of the pairs reproduce that.
  for (auto& [type, visits] : byType) {
    std::ranges::sort(visits);
    for (const auto& v : visits) opened.push_back("EV-" + v.second);
  }
  EXPECT_EQ(figure(r, "visits").eventIds, opened);
  // Unlike the visits figure, this list is not grouped by type: V10498 and V10501 are emergencies,
  // and the outpatients V10499 and V10500 stand between them.
  EXPECT_EQ(figure(r, "left_without_being_seen").eventIds,
            (std::vector<std::string>{"EV-LV10498", "EV-LV10499", "EV-LV10500", "EV-LV10501", "EV-LV10502"}));
}

// The period's visits lie among others' in id order, a few apart and
// hundreds apart: only their own entries are counted, and a visit without an
// entry still counts.
TEST_F(OperationalReportsTest, AMonthsVisitsAmongOthersCountOnlyTheirOwnEntries) {
  at("2026-03-31T20:00:00.000Z");
  const std::vector<int> inMarch = {0, 1, 50, 300, 301, 500, 999};
  std::vector<std::string> leftInMarch;
  m.db->transaction([&] {
    for (int i = 0; i < 1000; ++i) {
      const std::string id = "V" + std::to_string(10000 + i);
      // The position in inMarch doubles as the wait in minutes. A visit that is not listed gets
      // the list's size, 7, and so counts as February.
      const auto k = std::ranges::find(inMarch, i) - inMarch.begin();
      const bool march = k < std::ssize(inMarch);
      // This local date hides the fixture's query of the same name inside the loop.
      const std::string day = march ? "2026-03-10" : "2026-02-10";
      visit(id, "P" + std::to_string(i), "outpatient", "OPD", day + "T08:00:00.000Z");
      // The one March visit without an entry. It has position 5, so no wait of 5 minutes exists,
      // but it still counts among the 7 visits.
      if (i == 500) continue;
      // Waits of 0 to 6 minutes in March, 119 before.
      entry("E" + id, id, "left", day + "T08:00:00.000Z",
            day + (march ? "T08:0" + std::to_string(k) : std::string("T09:59")) + ":00.000Z", "EV-L" + id);
      if (march) leftInMarch.push_back("EV-L" + id);
    }
  });
  const ReportResult r = engine.run("visits-by-type", ReportQuery{"2026-03-01", "2026-03-31"});
  EXPECT_EQ(figure(r, "visits").value, 7);
  EXPECT_EQ(figure(r, "waiting_longest").value, 6);
  EXPECT_EQ(figure(r, "left_without_being_seen").eventIds, leftInMarch);
  EXPECT_EQ(number(r.totals()->at(3)), 7);
  // The middle two are 2 and 3, so 2.5 rounds up to 3. A single February entry let in would make
  // the longest wait 119.
  EXPECT_EQ(number(r.totals()->at(4)), 3);  // the median of 0, 1, 2, 3, 4 and 6
}

// Approved devices never heard from come first, then the others from the longest silence to the
// shortest, and this device last. It has no row in peers here, yet it is listed and counted, which
// makes six of five peers.
TEST_F(OperationalReportsTest, DevicesBySilenceWithThisDeviceAlwaysListed) {
  at("2026-03-04T12:00:00.000Z");
  // An offset of 2900 ms is shown as 2 in the last row: cut to whole seconds, not rounded to 3.
  m.clock.setOffset(std::chrono::milliseconds(2900));
  peer("DEV-RECENT", "approved", "2026-03-03T12:01:00.000Z", "front-desk");  // 23 h 59 min
  peer("DEV-OLD", "approved", "2026-03-03T12:00:00.000Z");                    // 24 h
  peer("DEV-SUSP", "suspended", "2026-02-20T12:00:00.000Z");
  peer("DEV-NEW", "approved", std::nullopt, "ward-pc");
  peer("DEV-NEW2", "approved", std::nullopt);

  const ReportResult r = engine.run("devices-and-sync", ReportQuery{});
  const ReportTable& t = r.tables.at(0);
  EXPECT_EQ(columnTexts(t, 0), (std::vector<std::string>{"ward-pc", "DEV-NEW2", "DEV-SUSP", "DEV-OLD", "front-desk",
                                                         "DEV-A (this device)"}));
  EXPECT_EQ(columnTexts(t, 3).front(), "never");
  EXPECT_EQ(columnTexts(t, 4), (std::vector<std::string>{"", "", "288 h 00 min",
                                                         "24 h 00 min", "23 h 59 min", "now"}));
  EXPECT_EQ(columnTexts(t, 6).back(), "#2");
  EXPECT_EQ(figure(r, "devices").value, 6);
  // Counts DEV-OLD and the two never heard from. The limit includes exactly 24 hours, so DEV-OLD
  // is in and front-desk, one minute short, is out. The suspended device is not counted despite
  // its 288 hours.
  EXPECT_EQ(figure(r, "devices_not_seen").value, 3);
  ASSERT_EQ(r.exceptions.size(), 2u);
  EXPECT_EQ(r.exceptions[0].text, "DEV-OLD has not been heard from for 24 hours or more.");
  EXPECT_EQ(r.exceptions[1].text,
            "ward-pc, DEV-NEW2 are approved but have never been heard from on this network. A machine that has not "
            "been switched on, or one on another network, looks like this.");
  EXPECT_EQ(r.period, "Now");
  EXPECT_EQ(r.parameters, (OrderedTexts{{"Devices unheard for", "24 hours"}}));
  EXPECT_EQ(r.tables.at(2).empty, "No sync pass has run yet.");

  // With no peers at all this device is still the one row.
  m.db->exec("DELETE FROM peers");
  const ReportResult alone = engine.run("devices-and-sync", ReportQuery{});
  EXPECT_EQ(alone.tables.at(0).rows.size(), 1u);
  EXPECT_EQ(figure(alone, "devices").value, 1);
  EXPECT_TRUE(alone.exceptions.empty());
}

// The limit is inclusive: 59 minutes raise nothing and 60 do. Depth and age are reported in both
// cases.
TEST_F(OperationalReportsTest, OutboxRowsRaiseTheirExceptionFromAnHour) {
  struct Case {
    int minutes;
    bool raised;
  };
  for (const Case c : {Case{59, false}, Case{60, true}}) {
    // Both turns share one database, so the row from the turn before must go for the depth to be 1
    // again.
    m.db->exec("DELETE FROM outbox");
    at("2026-03-04T12:00:00.000Z");
    const std::string id = logged("probe.seen", "2026-03-04T11:00:00.000Z");
    // Only the outbox row's creation time differs between the turns. The event itself is an hour
    // old in both, so an age taken from the event would raise the exception at 59 minutes as well.
    m.db->prepare("UPDATE outbox SET created_at = ? WHERE event_id = ?")
        .bindAll(formatTime(parseTime("2026-03-04T12:00:00.000Z") - std::chrono::minutes(c.minutes)), id)
        .run();
    const ReportResult r = engine.run("devices-and-sync", ReportQuery{});
    EXPECT_EQ(figure(r, "outbox_depth").value, 1) << c.minutes;
    EXPECT_EQ(figure(r, "oldest_unsynced_minutes").value, c.minutes);
    EXPECT_EQ(r.tables.at(1).rows.at(0).cells[1], (ReportCell{std::string("probe/") + "A-" + std::to_string(written_), {}}));
    const bool raised = !r.exceptions.empty() && r.exceptions[0].code == "unsynced_events";
    EXPECT_EQ(raised, c.raised) << c.minutes;
    if (raised) {
      EXPECT_EQ(r.exceptions[0].text,
                "1 event has been waiting up to 1 h 00 min. Care is not affected; the figures at the hub and in the "
                "portal are behind by this much.");
      EXPECT_EQ(r.exceptions[0].eventIds, (std::vector<std::string>{id}));
    }
  }
}

// All 201 rows are listed, but the last one logged shows its event id in place of the event type
// and leaves the second cell empty.
TEST_F(OperationalReportsTest, AnOutboxRowBeyondTheFirst200ShowsItsId) {
  at("2026-03-04T12:00:00.000Z");
  std::string last;
  m.db->transaction([&] {
    for (int i = 0; i < 201; ++i) last = logged("probe.seen", "2026-03-04T11:00:00.000Z");
  });
  const ReportResult r = engine.run("devices-and-sync", ReportQuery{});
  const ReportTable& outbox = r.tables.at(1);
  ASSERT_EQ(outbox.rows.size(), 201u);
  // Found by key, so the test doesn't depend on where the row stands in the table.
  const auto row = std::ranges::find_if(outbox.rows, [&](const ReportRow& x) { return x.key == last; });
  ASSERT_NE(row, outbox.rows.end());
  EXPECT_EQ(row->cells[0], (ReportCell{last, {last}}));
  EXPECT_EQ(row->cells[1], (ReportCell{std::string(), {}}));
  EXPECT_EQ(outbox.rows.front().cells[0].value, (ReportCell{std::string("probe.seen"), {}}).value);
}

// Passes S10 to S30 start a minute apart, so the limit of twenty drops exactly the oldest, S10.
TEST_F(OperationalReportsTest, TheNewestTwentySyncPassesNewestFirst) {
  m.db->transaction([&] {
    for (int i = 0; i < 21; ++i) {
      m.db->prepare("INSERT INTO sync_log (id, tier, outcome, pushed, pulled, duration_ms, detail, started_at) "
                    "VALUES (?, 'hub', 'success', ?, 0, 5, NULL, ?)")
          .bindAll("S" + std::to_string(10 + i), i,
                   "2026-03-04T10:" + std::to_string(10 + i) + ":00.000Z")
          .run();
    }
  });
  const ReportResult r = engine.run("devices-and-sync", ReportQuery{});
  const ReportTable& passes = r.tables.at(2);
  ASSERT_EQ(passes.rows.size(), 20u);
  EXPECT_EQ(passes.rows.front().key, "S30");
  EXPECT_EQ(passes.rows.back().key, "S11");
  // 10:30 UTC prints as 11:30 local time. The NULL detail in the next cell becomes an empty text.
  EXPECT_EQ(passes.rows.front().cells[5], (ReportCell{std::string("4 Mar 2026, 11:30 AM"), {}}));
  EXPECT_EQ(passes.rows.front().cells[6], (ReportCell{std::string(), {}}));
}

}  // namespace
}  // namespace morvanta
