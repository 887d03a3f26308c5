/*
 * Turns stored values into text for people: money held as whole kobo, instants, lengths of time
 * and byte counts; it also reads typed naira back into kobo. Formatters that take an Instant go
 * through localOf, which applies one process-wide offset, or the machine's zone while none is set.
 * The offset is loaded afresh at each call, so a change shows in later texts only. A stored
 * calendar day of ten characters never passes through it.
 */
#include "core/format.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "clock/clock.h"

namespace morvanta {

namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

// Minutes east of UTC, or kMachineZone: set from the UI thread when the
// facility's settings are read, read by every formatter.
constexpr int kMachineZone = std::numeric_limits<int>::min();
// Relaxed order is enough, as the offset is a lone value that guards no other data. The smallest
// int marks "none set", which leaves 0 free to mean UTC itself.
std::atomic<int> facilityOffsetMinutes{kMachineZone};

std::tm localOf(Instant instant) {
  // Floor, not truncation: half a second before the epoch belongs to second -1, not to second 0.
  auto seconds = std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm out{};
  const int offset = facilityOffsetMinutes.load(std::memory_order_relaxed);
  if (offset == kMachineZone) {
    ::localtime_r(&t, &out);
  } else {
    // The instant is shifted and then split as UTC, so the fields come out local: with an offset
    // of 60, 23:30 UTC reads as 00:30 on the next day.
    t += static_cast<std::time_t>(offset) * 60;
    ::gmtime_r(&t, &out);
  }
  return out;
}

// The month counts from 0, as in std::tm: 5, 8, 2024 gives "5 Sep 2024". It indexes kMonths
// unchecked, so callers must keep it within 0 to 11.
std::string shortDateOf(int day, int monthIndex, int year) {
  return std::to_string(day) + " " + std::string(kMonths[monthIndex]).substr(0, 3) + " " + std::to_string(year);
}

std::string counted(long long n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string formatNaira(std::int64_t kobo) {
  // The magnitude as unsigned, so that the smallest count does not overflow.
  std::uint64_t magnitude = kobo < 0 ? 0 - static_cast<std::uint64_t>(kobo) : static_cast<std::uint64_t>(kobo);
  std::string whole = std::to_string(magnitude / 100);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one with six
    // left and one with three left, giving 1,234,567.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  unsigned cents = static_cast<unsigned>(magnitude % 100);
  std::string fraction = {static_cast<char>('0' + cents / 10), static_cast<char>('0' + cents % 10)};
  return std::string(kobo < 0 ? "-" : "") + "\u20A6" + grouped + "." + fraction;
}

// Only a zero fraction is dropped: 150000 kobo ends as 1,500 but 150050 stays 1,500.50.
std::string formatNairaShort(std::int64_t kobo) {
  std::string out = formatNaira(kobo);
  if (out.ends_with(".00")) out.resize(out.size() - 3);
  return out;
}

// Naira signs, commas and spaces are skipped wherever they stand, so "1,500.5" gives 150050. A
// minus sign is refused, so negative amounts from formatNaira do not read back.
std::optional<std::int64_t> parseNaira(std::string_view text) {
  std::string cleaned;
  static constexpr std::string_view kNaira = "\u20A6";
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kNaira.size()) == kNaira) {
      i += kNaira.size();
    } else if (text[i] == ',' || text[i] == ' ') {
      ++i;
    } else {
      cleaned += text[i++];
    }
  }
  // Spaces are gone by now; these other blanks are dropped at the ends only, and one inside the
  // number makes it refused.
  auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t from = 0, to = cleaned.size();
  while (from < to && blank(cleaned[from])) ++from;
  while (to > from && blank(cleaned[to - 1])) --to;
  std::string_view s(cleaned.data() + from, to - from);
  if (s.empty()) return std::nullopt;

  std::size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty()) return std::nullopt;
  for (char c : whole) {
    if (!isDigit(c)) return std::nullopt;
  }
  if (point != std::string_view::npos) {
    // Both "5." and "1.234" are refused rather than rounded or completed.
    if (fraction.empty() || fraction.size() > 2) return std::nullopt;
    for (char c : fraction) {
      if (!isDigit(c)) return std::nullopt;
    }
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t naira = 0;
  for (char c : whole) {
    int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined behaviour.
    if (naira > (kMax - digit) / 10) return std::nullopt;
    naira = naira * 10 + digit;
  }
  std::int64_t kobo = 0;
  // A single digit counts tens: ".5" is 50 kobo, ".05" is 5.
  if (!fraction.empty()) kobo = (fraction[0] - '0') * 10 + (fraction.size() == 2 ? fraction[1] - '0' : 0);
  // The same guard for the step to kobo: 92233720368547758.07 is the largest amount that passes.
  if (naira > (kMax - kobo) / 100) return std::nullopt;
  return naira * 100 + kobo;
}

void setFacilityUtcOffset(std::optional<int> minutes) {
  facilityOffsetMinutes.store(minutes.value_or(kMachineZone), std::memory_order_relaxed);
}

std::optional<int> facilityUtcOffset() {
  const int offset = facilityOffsetMinutes.load(std::memory_order_relaxed);
  return offset == kMachineZone ? std::nullopt : std::optional<int>(offset);
}

// Hours 0 and 12 both show as 12: 0:05 is "12:05 AM", 12:05 is "12:05 PM" and 13:05 is "1:05 PM".
std::string clockOf(int hour, int minute) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? "AM" : "PM");
  return buffer;
}

std::string formatClock(Instant instant) {
  std::tm t = localOf(instant);
  return clockOf(t.tm_hour, t.tm_min);
}

std::string formatShortDate(Instant instant) {
  std::tm t = localOf(instant);
  return shortDateOf(t.tm_mday, t.tm_mon, t.tm_year + 1900);
}

std::string formatLongDate(Instant instant) {
  std::tm t = localOf(instant);
  // tm_wday has Sunday as 0, which becomes 6, the last name in kWeekdays.
  int weekday = (t.tm_wday + 6) % 7;  // Monday first
  return std::string(kWeekdays[weekday]) + ", " + std::to_string(t.tm_mday) + " " + kMonths[t.tm_mon] + " " +
         std::to_string(t.tm_year + 1900);
}

std::string formatDateTime(Instant instant) { return formatShortDate(instant) + ", " + formatClock(instant); }

// Text that cannot be read as a date comes back unchanged, so the reader still sees what was
// stored.
std::string formatDateOnly(std::string_view stored) {
  if (stored.empty()) return {};
  if (stored.size() == 10) {
    // A calendar day: written as it stands, whatever the time zone.
    bool shaped = stored[4] == '-' && stored[7] == '-';
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) shaped = shaped && isDigit(stored[i]);
    if (shaped) {
      int year = std::stoi(std::string(stored.substr(0, 4)));
      int month = std::stoi(std::string(stored.substr(5, 2)));
      int day = std::stoi(std::string(stored.substr(8, 2)));
      std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                      std::chrono::day(static_cast<unsigned>(day))};
      // A day such as 2023-02-30 has the right shape but fails here. The check also ensures that
      // month - 1 is a valid index.
      if (ymd.ok()) return shortDateOf(day, month - 1, year);
    }
    return std::string(stored);
  }
  try {
    return formatShortDate(parseTime(stored));
  } catch (const std::exception&) {
    return std::string(stored);
  }
}

// Units are cut down, not rounded: 90 seconds is "1 min ago" and 47 hours "1 day ago". A negative
// age, from a time ahead of the clock, reads "just now".
std::string formatAge(std::chrono::microseconds elapsed) {
  using namespace std::chrono;
  auto s = duration_cast<seconds>(elapsed).count();
  if (s < 60) return "just now";
  auto m = duration_cast<minutes>(elapsed).count();
  if (m < 60) return std::to_string(m) + (m == 1 ? " min" : " mins") + " ago";
  auto h = duration_cast<hours>(elapsed).count();
  if (h < 24) return counted(h, "hour") + " ago";
  return counted(h / 24, "day") + " ago";
}

std::string formatUntil(std::chrono::microseconds remaining) {
  using namespace std::chrono;
  if (remaining < microseconds::zero()) return "expired";
  auto h = duration_cast<hours>(remaining).count();
  if (h < 1) return "in " + std::to_string(duration_cast<minutes>(remaining).count()) + " min";
  // Hours are kept up to 47, so the switch to days starts at "in 2 days".
  if (h >= 48) return "in " + std::to_string(h / 24) + " days";
  return "in " + std::to_string(h) + " hours";
}

std::string formatBytes(std::int64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The second test stops at TB, so larger values never index past kUnits. 1536 bytes divides once
  // and shows as "1.5 KB".
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  char buffer[64];
  if (unit == 0) {
    std::snprintf(buffer, sizeof buffer, "%.0f %s", value, kUnits[unit]);
  } else {
    // One decimal, halves away from zero.
    std::snprintf(buffer, sizeof buffer, "%.1f %s", std::round(value * 10) / 10, kUnits[unit]);
  }
  return buffer;
}

}  // namespace morvanta
