/*
 * Works out which statutory returns have fallen due lately, pairs each with its last recorded
 * submission, and records new submissions. Weeks are named by the ISO rule and turned back into
 * their Monday and Sunday to find due days; months are counted back from the current one. A
 * submission is matched to a line by the exact text of its report and period, so the period
 * strings built for the calendar must keep the form that submitting accepts.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "registers/register_service.h"
#include "visits/local_day.h"

namespace morvanta::inline registers {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// Throws FormatError on a day that does not parse. Submitting calls parseDay itself instead, so
// that a user's bad date becomes a refusal tied to its field.
sys_days calendarDayOf(const std::string& day) {
  const std::optional<sys_days> d = parseDay(day);
  if (!d) throw FormatError("not a day", day);
  return *d;
}

int calendarNumberIn(std::string_view text) {
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The second test makes the number fill the whole text: "4x" parses as 4 but stops short of the
  // end, so it is refused. Empty text fails the first test.
  if (error != std::errc() || end != text.data() + text.size()) throw FormatError("not an ISO week", std::string(text));
  return n;
}

std::string twoDigits(unsigned n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// True for empty text, so callers check the length themselves.
bool asciiDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Four digits, "-", then two digits or "W" and two digits.
bool periodForm(const std::string& period) {
  // The length test comes first because it makes reading period[4] valid and leaves at least two
  // characters after the dash.
  if (period.size() < 7 || period[4] != '-' || !asciiDigits(std::string_view(period).substr(0, 4))) return false;
  const std::string_view rest = std::string_view(period).substr(5);
  if (rest.size() == 2) return asciiDigits(rest);
  return rest.size() == 3 && rest[0] == 'W' && asciiDigits(rest.substr(1));
}

}  // namespace

const RegisterService::Vocabulary& RegisterService::statutoryReports() {
  // These keys also appear as literals in calendar() and inside recorded submissions, so renaming
  // one here alone would part the calendar from its submissions.
  static const Vocabulary v = {{"nhmis_monthly", "NHMIS monthly summary"},
                               {"idsr_weekly", "IDSR weekly summary"},
                               {"births_monthly", "Births return"},
                               {"deaths_monthly", "Deaths return"}};
  return v;
}

std::string RegisterService::isoWeek(const std::string& day) {
  const sys_days d = calendarDayOf(day);
  // An ISO week belongs to the year that holds its Thursday, so the day is first moved to that
  // Thursday. For example, Friday 2027-01-01 moves back one day to 2026-12-31, which is 364 days
  // after 1 January; 364 / 7 + 1 gives 2026-W53.
  const sys_days thursday = d + days(4 - static_cast<int>(std::chrono::weekday(d).iso_encoding()));
  const std::chrono::year y = year_month_day(thursday).year();
  const auto week = (thursday - sys_days(y / std::chrono::January / 1)).count() / 7 + 1;
  return formatDay(thursday).substr(0, 4) + "-W" + twoDigits(static_cast<unsigned>(week));
}

std::pair<std::string, std::string> RegisterService::weekBounds(const std::string& week) {
  if (week.size() < 7) throw FormatError("not an ISO week", week);
  const int year = calendarNumberIn(std::string_view(week).substr(0, 4));
  const int number = calendarNumberIn(std::string_view(week).substr(6));
  const sys_days fourth = sys_days(std::chrono::year(year) / std::chrono::January / 4);
  // 4 January is always in ISO week 1, so its Monday is the base to count from. For 2026-W41, 4
  // January is a Sunday, its Monday is 2025-12-29, and 40 weeks later is 2026-10-05.
  const sys_days monday =
      fourth - days(std::chrono::weekday(fourth).iso_encoding() - 1) + days(static_cast<long>(number - 1) * 7);
  return {formatDay(monday), formatDay(monday + days(6))};
}

std::vector<StatutoryReturn> RegisterService::calendar() {
  const std::string today = localToday();
  const sys_days todayDay = calendarDayOf(today);
  const std::string current = isoWeek(today);

  // Read in recording order: the last one stands. Equal times (a hub stamps
  // a push's events within one millisecond) fall to the greater id, so
  // every device shows the same submission.
  std::map<std::pair<std::string, std::string>, ReportSubmission> last;
  Statement s = db_.prepare(ReportSubmission::table().select() + " ORDER BY recorded_at, submission_id");
  for (ReportSubmission& r : rows::readAll<ReportSubmission>(s)) {
    // The key copies the report and period before the row is moved into the map on the next
    // statement.
    auto key = std::make_pair(r.report, r.period);
    last.insert_or_assign(std::move(key), std::move(r));
  }
  const auto line = [&](const std::string& report, const std::string& period, std::string due) {
    const auto it = last.find({report, period});
    return StatutoryReturn{report, period, std::move(due),
                           it == last.end() ? std::nullopt : std::optional<ReportSubmission>(it->second)};
  };

  std::vector<StatutoryReturn> out;
  // The first step back is the current week, which is not yet over and is skipped, so seven steps
  // yield the six finished weeks, newest first.
  for (int i = 0, weekly = 0; i < 7 && weekly < 6; ++i) {
    const std::string week = isoWeek(formatDay(todayDay - days(7 * i)));
    if (week == current) continue;
    // A week's return is due the day after its Sunday: 2026-W41 ends on 2026-10-11 and is due on
    // 2026-10-12.
    out.push_back(line("idsr_weekly", week, formatDay(calendarDayOf(weekBounds(week).second) + days(1))));
    ++weekly;
  }
  const std::chrono::year_month thisMonth = year_month_day(todayDay).year() / year_month_day(todayDay).month();
  for (int i = 1; i <= 3; ++i) {
    // Subtracting months from a year_month carries over the year, so one month before 2027-01 is
    // 2026-12.
    const std::chrono::year_month month = thisMonth - std::chrono::months(i);
    const std::string period =
        std::to_string(static_cast<int>(month.year())) + "-" + twoDigits(static_cast<unsigned>(month.month()));
    const std::chrono::year_month next = month + std::chrono::months(1);
    // Monthly returns are due on the 5th of the following month: 2026-12 is due on 2027-01-05.
    const std::string due = formatDay(sys_days(next / std::chrono::day(5)));
    for (const char* report : {"nhmis_monthly", "births_monthly", "deaths_monthly"}) out.push_back(line(report, period, due));
  }
  return out;
}

EventEnvelope RegisterService::submit(const std::string& report, const std::string& period, const Actor& actor,
                                      const std::optional<std::string>& reference, const std::string& submittedOn) {
  require(actor, kSubmitKey, "mark returns submitted");
  if (!std::any_of(statutoryReports().begin(), statutoryReports().end(),
                   [&](const auto& entry) { return entry.first == report; })) {
    throw RegisterRefused("Choose the return.", {{"report", "Choose one."}});
  }
  if (!periodForm(period)) {
    throw RegisterRefused("The period is a month such as 2026-09 or a week such as 2026-W41.",
                          {{"period", "A month or a week."}});
  }
  // Parsing comes first; days written year first with fixed widths can then be compared as plain
  // text.
  if (!parseDay(submittedOn) || submittedOn > localToday()) {
    throw RegisterRefused("Give the day it was submitted, today or earlier.", {{"submitted_on", "A date."}});
  }
  // A fresh id each time means submitting the same return again adds a record rather than
  // replacing one; calendar() then shows the one recorded last.
  const std::string submissionId = ids_.next();
  NewEvent e{"register.report_submitted", "report_submission", submissionId, Json::object(), {}, std::nullopt,
             std::nullopt, std::nullopt};
  e.payload = {{"submission_id", submissionId},
               {"report", report},
               {"period", period},
               {"submitted_on", submittedOn},
               {"reference", textOrNull(clipTrimmedOrNone(reference, 120))},
               {"submitted_by", actor.userId}};
  return events().append({e}, actor).front();
}

}  // namespace morvanta::registers
