/*
 * Turns instants into the ward's local days and works out from them which bed nights a stay owes
 * and when doses fall due. For nights, the span of a stay is computed first, then either listed
 * night by night or compared with a tally of nights already held. For doses, the free text of a
 * prescription is sorted into a kind of schedule, which is then laid out over a time window. The
 * functions keep no state: the present time and the window are passed in, so equal arguments give
 * equal results.
 */
#include "wards/ward_times.h"

#include <algorithm>
#include <chrono>

#include "clock/clock.h"
#include "core/text.h"

#include "visits/local_day.h"

namespace morvanta::inline wards {

namespace {
// A fixed offset from UTC with no daylight saving. It is added to go from an instant to ward time
// and subtracted to come back; a mix-up of the two would shift every midnight and dose by two
// hours.
constexpr int kWardOffsetMinutes = 60;
}  // namespace

std::string localDate(Instant at) { return localDayOf(at, kWardOffsetMinutes); }

std::string localClock(Instant at) {
  // Shifts the instant, then formats it as if it were UTC and cuts out hours and minutes: 23:30
  // UTC reads "00:30".
  return formatTime(at + std::chrono::minutes(kWardOffsetMinutes)).substr(11, 5);
}

// The first night is that of the admission's local day, whose midnight
// always lies after the admission itself: every midnight up to the end of
// the stay counts.
NightSpan nightSpan(Instant admittedAt, const std::optional<Instant>& dischargedAt, Instant now) {
  using namespace std::chrono;
  // Once the patient is discharged, `now` no longer matters and the span stays fixed.
  const Instant end = dischargedAt ? *dischargedAt : now;
  NightSpan span{floor<days>(admittedAt + minutes(kWardOffsetMinutes))};
  const Instant firstMidnight = Instant(span.first) + hours(24) - minutes(kWardOffsetMinutes);
  if (end >= firstMidnight) {
    // Whole days past the first midnight, plus that midnight itself. Admitted Monday 23:30 UTC,
    // the local day is Tuesday and its midnight falls at Tuesday 23:00 UTC; a discharge on
    // Thursday at 08:00 UTC is 33 hours later, one whole day, so two nights count. Ending exactly
    // at midnight counts that night.
    span.count = duration_cast<days>(end - firstMidnight).count() + 1;
  } else if (dischargedAt) {
    // Discharged before any midnight: the stay still owes one night, flagged as short. A stay that
    // is still open at this point owes nothing yet.
    span.count = 1;
    span.shortStay = true;
  }
  return span;
}

// Expects the nights in ascending order. A gap, a repeated night or a first night that cannot be
// parsed makes the tally not consecutive: the 1st, 2nd and 4th fail at the third entry, where the
// 3rd is expected.
NightsTally tallyOf(const std::vector<std::string>& nights) {
  NightsTally tally;
  tally.count = static_cast<std::int64_t>(nights.size());
  if (nights.empty()) return tally;
  tally.first = nights.front();
  const std::optional<std::chrono::sys_days> first = parseDay(nights.front());
  tally.consecutive = first.has_value();
  for (std::size_t k = 0; tally.consecutive && k < nights.size(); ++k) {
    tally.consecutive = nights[k] == formatDay(*first + std::chrono::days(static_cast<std::int64_t>(k)));
  }
  return tally;
}

// An unbroken run is fixed by its first day and its length, so these comparisons prove the nights
// equal without listing them. With a count of zero there is no first day to compare.
bool tallyMatchesSpan(const NightsTally& tally, const NightSpan& span) {
  return tally.consecutive && tally.count == span.count && (tally.count == 0 || tally.first == formatDay(span.first));
}

std::vector<DueNight> nightsDue(Instant admittedAt, const std::optional<Instant>& dischargedAt, Instant now) {
  using namespace std::chrono;
  const NightSpan span = nightSpan(admittedAt, dischargedAt, now);
  std::vector<DueNight> out;
  if (span.shortStay) {
    // A short stay has no midnight to charge at, so the time of admission stands in for it.
    out.push_back(DueNight{admittedAt, "short_stay", formatDay(span.first)});
    return out;
  }
  out.reserve(static_cast<std::size_t>(span.count));
  for (std::int64_t k = 0; k < span.count; ++k) {
    const sys_days day = span.first + days(k);
    // A night bears the date of the day it begins on but falls due at the midnight ending that
    // day: Tuesday's night is due at Tuesday 23:00 UTC.
    out.push_back(DueNight{Instant(day) + hours(24) - minutes(kWardOffsetMinutes), "midnight", formatDay(day)});
  }
  return out;
}

}  // namespace morvanta::wards

// --- Dose times ---

namespace morvanta::inline wards {
namespace {

// Lower case only; doseSchedule lowers the text before any matching.
bool isLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isWordCharacter(char c) { return isLetter(c) || isDigit(c) || c == '_' || (c >= 'A' && c <= 'Z'); }

// The word stands in the text with no letter a to z on either side.
bool hasWord(std::string_view text, std::string_view word) {
  // A hit inside a longer word is passed over and the search goes on: "od" is not found in "food",
  // but is found in "food od". Digits do not join words, so "2x4" contains "x4".
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !isLetter(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool after = end == text.size() || !isLetter(text[end]);
    if (before && after) return true;
  }
  return false;
}

bool hasAnyWord(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (hasWord(text, w)) return true;
  }
  return false;
}

std::size_t skipSpaces(std::string_view text, std::size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// "hourly", "hrly", "hour(s)", "hr(s)", or an "h" that ends a word.
bool unitAt(std::string_view text, std::size_t at) {
  // The min keeps substr from throwing when the position lies past the end.
  const std::string_view rest = text.substr(std::min(at, text.size()));
  if (rest.starts_with("hour") || rest.starts_with("hr")) return true;
  return rest.starts_with("h") && (rest.size() == 1 || !isWordCharacter(rest[1]));
}

// The digits of "<digits> [-] <unit>" when they start at `at`: two digits
// before one, as a greedy match would try them.
std::optional<std::int64_t> hoursAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || !isDigit(text[at])) return std::nullopt;
  for (std::size_t digits : {std::size_t{2}, std::size_t{1}}) {
    if (digits == 2 && (at + 1 >= text.size() || !isDigit(text[at + 1]))) continue;
    std::size_t next = skipSpaces(text, at + digits);
    if (next < text.size() && text[next] == '-') next = skipSpaces(text, next + 1);
    if (unitAt(text, next)) {
      return digits == 2 ? (text[at] - '0') * 10 + (text[at + 1] - '0') : text[at] - '0';
    }
  }
  return std::nullopt;
}

// The number of the first "(every|q)? <1-2 digits> [-] <unit>" in the text,
// leftmost first; at one place "every" is tried before "q", and both before
// the digits alone.
std::optional<std::int64_t> firstHours(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (std::string_view prefix : {std::string_view("every"), std::string_view("q")}) {
      if (text.substr(at).starts_with(prefix)) {
        if (auto hours = hoursAt(text, skipSpaces(text, at + prefix.size()))) return hours;
      }
    }
    if (auto hours = hoursAt(text, at)) return hours;
  }
  return std::nullopt;
}

}  // namespace

std::vector<int> EveryHours::roundHours() const {
  switch (hours) {
    case 6:
      return {0, 6, 12, 18};
    case 8:
      return {6, 14, 22};
    case 12:
      return {8, 20};
    case 24:
      return {8};
    default:
      break;
  }
  // Other intervals step from 06:00 through one day and wrap past midnight: 4 gives 6, 10, 14, 18,
  // 22 and 26, which becomes 2 and is sorted to the front. An interval below 1 would never end the
  // loop, so it returns early.
  std::vector<int> out;
  if (hours < 1) return {6};
  for (std::int64_t h = 6; h < 30; h += hours) out.push_back(static_cast<int>(h % 24));
  std::sort(out.begin(), out.end());
  return out;
}

DoseSchedule doseSchedule(const std::optional<std::string>& frequency) {
  const std::string written = trimWhiteSpace(frequency.value_or(""));
  const std::string text = lowerCase(written);
  if (text.empty()) return AsWritten{""};
  // The order of the tests decides mixed wordings. "Every 6 hours prn" is as needed, because this
  // comes before the interval is read.
  if (hasAnyWord(text, {"prn", "as needed", "as required", "when required", "if needed", "sos"})) return AsNeeded{};
  if (hasAnyWord(text, {"stat", "immediately", "single dose", "once only"})) return Stat{};
  // A number outside 1 to 72 is not taken as an interval; the text goes on to the named
  // frequencies.
  if (const std::optional<std::int64_t> hours = firstHours(text); hours && *hours >= 1 && *hours <= 72) {
    return EveryHours{*hours};
  }
  if (hasAnyWord(text, {"qds", "qid", "four times", "4 times", "four times daily", "x4"})) return EveryHours{6};
  if (hasAnyWord(text, {"tds", "tid", "three times", "3 times", "x3"})) return EveryHours{8};
  if (hasAnyWord(text, {"bd", "bid", "twice", "2 times", "x2"})) return EveryHours{12};
  // Must come after the other frequencies, since "daily" and "once" are loose words: "twice daily"
  // has to be caught as 12-hourly first.
  if (hasAnyWord(text, {"od", "once daily", "once a day", "daily", "nocte", "at night", "mane", "in the morning",
                        "once"})) {
    return EveryHours{24};
  }
  // Unrecognised wording is kept as the prescriber typed it, trimmed but with its capitals.
  return AsWritten{written};
}

std::vector<Instant> dosesDue(const DoseSchedule& schedule, Instant from, Instant to) {
  using namespace std::chrono;
  std::vector<Instant> out;
  // A single dose is due at `from`, whatever the end of the window. As-needed and as-written
  // schedules yield no times.
  if (std::holds_alternative<Stat>(schedule)) return {from};
  const EveryHours* every = std::get_if<EveryHours>(&schedule);
  if (every == nullptr || every->hours < 1) return out;
  // Intervals over a day have no daily clock pattern, so they count from `from` itself; a
  // different `from` shifts the whole series. Shorter ones follow fixed ward hours, and `from`
  // merely trims them.
  if (every->hours > 24) {
    for (Instant t = from; t <= to; t += hours(every->hours)) out.push_back(t);
    return out;
  }
  const std::vector<int> clock = every->roundHours();
  sys_days day = floor<days>(from + minutes(kWardOffsetMinutes));
  for (;;) {
    const Instant start = Instant(day) - minutes(kWardOffsetMinutes);
    if (start > to) break;
    for (int h : clock) {
      const Instant t = start + hours(h);
      // Both ends of the window count. For 8-hourly doses from Monday 10:00 to Tuesday 06:00 ward
      // time, Monday's 06:00 is dropped and 14:00, 22:00 and Tuesday's 06:00 remain.
      if (t >= from && t <= to) out.push_back(t);
    }
    day += days(1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace morvanta::wards
