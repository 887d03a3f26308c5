/*
 * Counts the working days of a leave and works out a day's attendance from rosters, badge scans
 * and approved leave. derive turns each assignment into a UTC window, lets it claim scans from
 * that user's sorted list, and sets a status from what it claimed and from `now`. Claimed scans
 * are flagged in a list parallel to the scans, so one scan never serves two shifts. Whatever stays
 * unflagged is grouped by local day and user at the end.
 */
#include "workforce/attendance_rules.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/errors.h"
#include "visits/local_day.h"

namespace morvanta::inline workforce {
namespace {

// Working days in the `count` days that start on `from`, whole weeks at a time.
std::int64_t weekdaysIn(std::chrono::sys_days from, std::int64_t count) {
  // Any seven days in a row hold five working days, so only the remainder is walked: 10 days from
  // a Friday give 5, then Friday counts and the weekend does not, making 6.
  std::int64_t days = (count / 7) * 5;
  std::chrono::weekday day{from};
  for (std::int64_t i = 0; i < count % 7; ++i, ++day) {
    if (day != std::chrono::Saturday && day != std::chrono::Sunday) ++days;
  }
  return days;
}

constexpr std::chrono::hours kEarliestIn{2};
constexpr std::chrono::hours kLatestOut{4};
constexpr std::chrono::minutes kLateAfter{10};
constexpr std::chrono::minutes kOverAfter{30};

std::int64_t wholeMinutes(std::chrono::microseconds d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

}  // namespace

std::int64_t AttendanceRules::workingDays(const std::string& firstDay, const std::string& lastDay) {
  const std::optional<std::chrono::sys_days> first = parseDay(firstDay);
  const std::optional<std::chrono::sys_days> last = parseDay(lastDay);
  if (!first || !last || *last < *first) return 0;
  // The extra one counts the last day too; a single day has a difference of 0 but is one day.
  return weekdaysIn(*first, (*last - *first).count() + 1);
}

}  // namespace morvanta::workforce

namespace morvanta::inline workforce {

std::optional<int> AttendanceRules::clockMinutes(const std::string& text) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  // The length is tested first, so the indexing that follows stays inside the text.
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return std::nullopt;
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

std::pair<Instant, Instant> AttendanceRules::window(const std::string& date, const std::string& starts,
                                                    const std::string& ends) {
  const std::optional<std::chrono::sys_days> day = parseDay(date);
  if (!day) throw FormatError("A roster date must be written YYYY-MM-DD.", date);
  const std::optional<int> from = clockMinutes(starts);
  if (!from) throw FormatError("A shift's start must be a clock time HH:MM.", starts);
  const std::optional<int> to = clockMinutes(ends);
  if (!to) throw FormatError("A shift's end must be a clock time HH:MM.", ends);
  // Taking the offset off turns local time into UTC: a 00:30 start is 23:30 UTC of the day before.
  const Instant start = Instant(*day) + std::chrono::minutes(*from) - kOffset;
  Instant end = Instant(*day) + std::chrono::minutes(*to) - kOffset;
  // 22:00 to 06:00 first gives 21:00 and 05:00 UTC of the same date; the added day puts the end
  // after the start.
  if (end <= start) end += std::chrono::days(1);
  return {start, end};
}

AttendanceDay AttendanceRules::derive(const std::map<std::string, std::set<std::string>>& approvedLeave,
                                      std::vector<RosteredShift> assignments,
                                      std::map<std::string, std::vector<Instant>> scans,
                                      const std::map<std::string, ShiftTimes>& shifts, Instant now) {
  std::map<std::string, std::vector<bool>> taken;
  for (auto& [userId, times] : scans) {
    std::ranges::sort(times);
    // Sorted before the flags are used, since a flag belongs to a scan by its index.
    taken[userId].assign(times.size(), false);
  }
  // Equal date and user keep the order they came in.
  std::ranges::stable_sort(assignments, [](const RosteredShift& a, const RosteredShift& b) {
    // This order decides who claims first: an earlier date's shift takes its scans before a later
    // one looks.
    return a.date != b.date ? a.date < b.date : a.userId < b.userId;
  });

  AttendanceDay day;
  static const std::vector<Instant> kNone;
  for (const RosteredShift& a : assignments) {
    const auto shift = shifts.find(a.shiftCode);
    if (shift == shifts.end()) continue;
    std::pair<Instant, Instant> hours;
    try {
      hours = window(a.date, shift->second.starts, shift->second.ends);
    } catch (const FormatError&) {
      day.unreadable.push_back(a);
      continue;
    }
    const auto [start, end] = hours;
    const auto held = scans.find(a.userId);
    const std::vector<Instant>& times = held == scans.end() ? kNone : held->second;
    // Null only when the user has no scans, and then the loops below never run to read it.
    std::vector<bool>* used = held == scans.end() ? nullptr : &taken[a.userId];

    std::optional<std::size_t> in, out;
    for (std::size_t i = 0; i < times.size() && !in; ++i) {
      // The clock-in is the earliest free scan from two hours before the start up to the end
      // itself.
      if (!(*used)[i] && times[i] >= start - kEarliestIn && times[i] <= end) in = i;
    }
    if (in) {
      // Searches from the latest scan back to the one after the clock-in; a second scan at the
      // very same instant is no clock-out.
      for (std::size_t i = times.size(); i-- > *in + 1 && !out;) {
        if (!(*used)[i] && times[i] > times[*in] && times[i] <= end + kLatestOut) out = i;
      }
      // Scans between the two are claimed as well, so badging in mid-shift does not show up as
      // unrostered.
      for (std::size_t i = *in; i <= out.value_or(*in); ++i) (*used)[i] = true;
    }

    ShiftAttendance s{a.userId, a.shiftCode, "", std::nullopt, std::nullopt, 0, 0, a.date};
    if (in) s.clockIn = times[*in];
    if (out) s.clockOut = times[*out];
    // The ten minutes are a threshold, not a deduction: for an 08:00 start, 08:10 counts 0 and
    // 08:12 counts 12.
    if (s.clockIn && *s.clockIn > start + kLateAfter) s.lateMinutes = wholeMinutes(*s.clockIn - start);
    if (s.clockOut && *s.clockOut > end + kOverAfter) s.overMinutes = wholeMinutes(*s.clockOut - end);
    const auto leave = approvedLeave.find(a.userId);
    const bool onLeave = leave != approvedLeave.end() && leave->second.contains(a.date);
    const bool ended = now >= end;
    // Leave matters only without a clock-in. Lateness names the status only once there is a
    // clock-out, though lateMinutes is filled before that.
    s.status = !s.clockIn    ? (onLeave ? "on_leave" : ended ? "absent" : "not_in_yet")
               : !s.clockOut ? (ended ? "no_clock_out" : "on_shift")
               : s.lateMinutes == 0 ? "present"
                                    : "late";
    day.shifts.push_back(std::move(s));
  }

  std::map<std::string, UnrosteredDay> left;  // by "date|user"
  for (const auto& [userId, times] : scans) {
    const std::vector<bool>& used = taken[userId];
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (used[i]) continue;
      // The offset is added before cutting to a day, so a scan at 23:30 UTC falls on the next
      // date.
      const std::string date = formatDay(std::chrono::floor<std::chrono::days>(times[i] + kOffset));
      UnrosteredDay& d = left[date + "|" + userId];
      d.userId = userId;
      d.date = date;
      d.scans.push_back(times[i]);
    }
  }
  for (auto& [key, d] : left) day.unrostered.push_back(std::move(d));
  return day;
}

}  // namespace morvanta::workforce
