// The returns calendar: six ISO weeks before the current one and three
// months of the monthly returns, each with its due day and the submission
// recorded last; marking a return submitted, refused in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "register_service_kit.h"

namespace morvanta {
namespace {

using test::kDsno;
using test::RegisterDevice;
using test::registerRefusal;

// Flattens each return to one string so that a whole calendar compares in a single expectation. "
// ref " appears only when a submission is attached; one without a reference prints "ref -", which
// keeps it apart from a return not yet submitted.
std::vector<std::string> calendarLines(RegisterService& registers) {
  std::vector<std::string> out;
  for (const StatutoryReturn& r : registers.calendar()) {
    out.push_back(r.report + " " + r.period + " due " + r.due +
                  (r.submission ? " ref " + r.submission->reference.value_or("-") : ""));
  }
  return out;
}

// The running week and month are left out, so on 14 January the list starts at W02 and December: 6
// weeks + 3 months * 3 reports = 15. A week falls due on the Monday after it (W02 ends on Sunday
// the 11th, due the 12th), a month on the 5th of the next.
TEST(RegisterCalendar, OnAWednesdayInJanuaryAllFifteenLines) {
  RegisterDevice d;  // Wednesday 2026-01-14, week 2026-W03
  // The reference must lose its outer spaces, and the submission must attach by report and period
  // together: the births and deaths lines of 2025-11 stay without one.
  d.registers.submit("nhmis_monthly", "2025-11", kDsno, " NH/11 ", "2026-01-02");
  EXPECT_EQ(calendarLines(d.registers), (std::vector<std::string>{
                                            "idsr_weekly 2026-W02 due 2026-01-12",
                                            "idsr_weekly 2026-W01 due 2026-01-05",
                                            "idsr_weekly 2025-W52 due 2025-12-29",
                                            "idsr_weekly 2025-W51 due 2025-12-22",
                                            "idsr_weekly 2025-W50 due 2025-12-15",
                                            "idsr_weekly 2025-W49 due 2025-12-08",
                                            "nhmis_monthly 2025-12 due 2026-01-05",
                                            "births_monthly 2025-12 due 2026-01-05",
                                            "deaths_monthly 2025-12 due 2026-01-05",
                                            "nhmis_monthly 2025-11 due 2025-12-05 ref NH/11",
                                            "births_monthly 2025-11 due 2025-12-05",
                                            "deaths_monthly 2025-11 due 2025-12-05",
                                            "nhmis_monthly 2025-10 due 2025-11-05",
                                            "births_monthly 2025-10 due 2025-11-05",
                                            "deaths_monthly 2025-10 due 2025-11-05",
                                        }));
  // Every day of a year that has a week 53 still gives fifteen lines.
  for (int day = 0; day < 400; day += 9) {
    // Steps of nine days give 45 dates. Day 216 is 2027-01-03, the last day of 2026-W53, and the
    // next few dates have that week among their previous six.
    d.m.clock.set(parseTime("2026-06-01T10:00:00.000Z") + std::chrono::days(day));
    EXPECT_EQ(d.registers.calendar().size(), 15U) << day;
  }
}

// A week belongs to the year that holds its Thursday. 2027-01-01 is a Friday whose Thursday is
// 2026-12-31, hence 2026-W53; 2025-12-29 is a Monday whose Thursday is 2026-01-01, hence 2026-W01.
TEST(RegisterCalendar, IsoWeeksByTheirThursday) {
  const std::vector<std::pair<std::string, std::string>> weeks = {
      {"2027-01-01", "2026-W53"}, {"2025-12-29", "2026-W01"}, {"2026-01-14", "2026-W03"},
      {"2026-01-04", "2026-W01"}, {"2021-01-03", "2020-W53"}, {"2024-12-30", "2025-W01"},
  };
  for (const auto& [day, week] : weeks) EXPECT_EQ(RegisterService::isoWeek(day), week) << day;
  using Bounds = std::pair<std::string, std::string>;
  // Bounds run from Monday to Sunday, both included, and may cross a year. W07 starts 6 * 7 = 42
  // days after the Monday of W01, 2025-12-29, which gives 2026-02-09.
  EXPECT_EQ(RegisterService::weekBounds("2026-W53"), Bounds("2026-12-28", "2027-01-03"));
  EXPECT_EQ(RegisterService::weekBounds("2026-W01"), Bounds("2025-12-29", "2026-01-04"));
  EXPECT_EQ(RegisterService::weekBounds("2026-W07"), Bounds("2026-02-09", "2026-02-15"));
}

TEST(RegisterCalendar, OverdueFromTheDayAfterItsDueDayUntilSubmitted) {
  RegisterDevice d;
  d.at("2026-03-05T10:00:00.000Z");
  // Six weekly lines come first, so index 6 is the NHMIS return of the newest month. The calendar
  // is read afresh at each call, so a moved clock or a new submission shows.
  const auto februaryNhmis = [&] { return d.registers.calendar().at(6); };
  EXPECT_EQ(februaryNhmis().period, "2026-02");
  EXPECT_EQ(februaryNhmis().due, "2026-03-05");
  EXPECT_FALSE(februaryNhmis().overdueOn(d.registers.localToday()));
  d.at("2026-03-06T10:00:00.000Z");
  EXPECT_TRUE(februaryNhmis().overdueOn(d.registers.localToday()));
  // Handed in a day after the due day: a late submission still ends the overdue state.
  d.registers.submit("nhmis_monthly", "2026-02", kDsno, std::nullopt, "2026-03-06");
  EXPECT_FALSE(februaryNhmis().overdueOn(d.registers.localToday()));
  EXPECT_EQ(februaryNhmis().submission->reference, std::nullopt);
}

// The refused rows leave later arguments wrong as well, so the message tells which check came
// first: staff, permission, report, period, then day.
TEST(RegisterSubmit, RefusalsComeInOrderAndNoneWrites) {
  RegisterDevice d;
  const std::string tomorrow = "2026-01-15";
  struct Case {
    Actor actor;
    std::string report;
    std::string period;
    std::string day;
    std::string refusal;
  };
  const Actor clerk{"U-CLERK", "clerk"};
  // The period needs two digits after the dash or after a capital W. 2026-W04 lies after the
  // current W03 yet gets as far as the day check, so the period is not held against the clock
  // before that.
  const std::vector<Case> cases = {
      {{"U-GONE", "x"}, "x", "x", "x", "That member of staff is not on this machine yet. Sync, then try again."},
      {clerk, "x", "x", "x", "Sade Musa cannot mark returns submitted (registers.submit)."},
      {kDsno, "idsr_monthly", "x", "x", "Choose the return. [report: Choose one.]"},
      {kDsno, "idsr_weekly", "2026-9", "x",
       "The period is a month such as 2026-09 or a week such as 2026-W41. [period: A month or a week.]"},
      {kDsno, "idsr_weekly", "2026-W4", "x",
       "The period is a month such as 2026-09 or a week such as 2026-W41. [period: A month or a week.]"},
      {kDsno, "idsr_weekly", "2026-w04", "x",
       "The period is a month such as 2026-09 or a week such as 2026-W41. [period: A month or a week.]"},
      {kDsno, "idsr_weekly", "2026-W041", "x",
       "The period is a month such as 2026-09 or a week such as 2026-W41. [period: A month or a week.]"},
      {kDsno, "idsr_weekly", "2026-W04", tomorrow,
       "Give the day it was submitted, today or earlier. [submitted_on: A date.]"},
      {kDsno, "idsr_weekly", "2026-W04", "2026-1-14",
       "Give the day it was submitted, today or earlier. [submitted_on: A date.]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registerRefusal([&] { d.registers.submit(c.report, c.period, c.actor, "R", c.day); }), c.refusal);
  }
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'register.report_submitted'"), 0);

  // The month is not checked further, nor its fit with the report.
  const EventEnvelope e = d.registers.submit("idsr_weekly", "2026-13", Actor{"U-DOC", "doctor"}, std::string(130, 'r'),
                                             "2026-01-14");
  EXPECT_EQ(e.eventType(), "register.report_submitted");
  EXPECT_EQ(e.aggregateType(), "report_submission");
  const Json p = d.payload("register.report_submitted");
  EXPECT_EQ(e.aggregateId(), p["submission_id"]);
  EXPECT_EQ(p["period"], "2026-13");
  EXPECT_EQ(p["submitted_on"], "2026-01-14");
  // Of 130 characters 120 are kept: a long reference is cut, not refused.
  EXPECT_EQ(p["reference"].get<std::string>().size(), 120U);
  EXPECT_EQ(p["submitted_by"], "U-DOC");
}

// Two devices mark one return at the same recorded time; whichever order
// they arrive in, every device shows the one with the greater id.
TEST(RegisterCalendar, EqualRecordedTimesShowTheSameSubmissionEverywhere) {
  RegisterDevice b("DEV-B");
  RegisterDevice e("DEV-E");
  const EventEnvelope fromB = b.registers.submit("idsr_weekly", "2026-W02", kDsno, "REF-B", "2026-01-13");
  const EventEnvelope fromE = e.registers.submit("idsr_weekly", "2026-W02", kDsno, "REF-E", "2026-01-13");
  // The expected reference follows from the two ids, compared as strings, because the test does
  // not fix which device gets the greater one.
  const std::string later = fromB.aggregateId() > fromE.aggregateId() ? "REF-B" : "REF-E";
  for (const bool bFirst : {true, false}) {
    RegisterDevice c("DEV-C");
    c.m.receive(bFirst ? std::vector<EventEnvelope>{fromB, fromE} : std::vector<EventEnvelope>{fromE, fromB});
    // Without this tie the later recording would win and the ids would never decide, so the test
    // stops here if the times differ.
    ASSERT_EQ(c.m.scalar("SELECT COUNT(DISTINCT recorded_at) FROM report_submissions"), 1);
    EXPECT_EQ(c.registers.calendar().front().submission->reference, later) << bFirst;
  }
}

}  // namespace
}  // namespace morvanta
