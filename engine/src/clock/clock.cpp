#include "clock/clock.h"

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>

#include "core/errors.h"

namespace morvanta {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The instant of a local wall time (given as seconds as though it were UTC)
// where the zone's offset is the same a day either side of it, which is all
// but the days the clocks change. mktime would give the same, but it looks
// the zone's file up again at every call; on the days of a change the
// caller asks mktime.
std::optional<std::int64_t> localSeconds(std::int64_t wall) {
  constexpr std::int64_t kReach = 100000;  // past the widest offset either way
  const auto offsetAt = [](std::int64_t at) -> std::optional<std::int64_t> {
    const std::time_t t = static_cast<std::time_t>(at);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm.tm_gmtoff;
  };
  const std::optional<std::int64_t> before = offsetAt(wall - kReach), after = offsetAt(wall + kReach);
  if (!before || !after || *before != *after) return std::nullopt;
  const std::int64_t at = wall - *before;
  if (offsetAt(at) != before) return std::nullopt;
  return at;
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ == text_.size(); }
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
  // Exactly n digits.
  bool digits(std::size_t n, std::int64_t& out) {
    out = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!isDigit()) return false;
      out = out * 10 + (text_[pos_++] - '0');
    }
    return true;
  }
  std::size_t countDigits() const {
    std::size_t n = 0;
    while (pos_ + n < text_.size() && text_[pos_ + n] >= '0' && text_[pos_ + n] <= '9') ++n;
    return n;
  }
  std::size_t pos() const { return pos_; }
  void skip(std::size_t n) { pos_ += n; }
  char at(std::size_t k) const { return pos_ + k < text_.size() ? text_[pos_ + k] : '\0'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

[[noreturn]] void invalid(std::string_view text) { throw FormatError("Invalid date format", std::string(text)); }

// The instants formatTime can write: years 0 to 9999.
bool writable(Instant t) {
  using namespace std::chrono;
  constexpr Instant first{sys_days{year{0} / January / 1}};
  constexpr Instant end{sys_days{year{10000} / January / 1}};
  return t >= first && t < end;
}

}  // namespace

Instant SystemClock::deviceNow() const {
  return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

void SystemClock::learnOffset(Instant serverTime, Instant deviceTime) {
  if (!writable(serverTime) || !writable(deviceTime)) return;
  offset_ = serverTime - deviceTime;
}

std::string formatTime(Instant instant) {
  // Tested on the instant: the calendar's year wraps beyond 32767.
  if (!writable(instant)) throw ArgumentError("formatTime: year outside 0 to 9999");
  auto days = std::chrono::floor<std::chrono::days>(instant);
  std::chrono::year_month_day ymd{days};
  int year = static_cast<int>(ymd.year());
  auto inDay = instant - days;
  auto totalMicros = duration_cast<microseconds>(inDay).count();
  auto ms = (totalMicros / 1000) % 1000;
  auto secs = totalMicros / 1000000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60), static_cast<long long>(ms));
  return buf;
}

// The form formatTime writes, and so nearly every time the system reads
// ("2026-03-04T05:06:07.080Z"), read without the general reader's steps.
// Anything else, or a field out of its range, is left to the general reader,
// which also reports it.
std::optional<Instant> formattedTime(std::string_view t) {
  if (t.size() != 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != '.' ||
      t[23] != 'Z') {
    return std::nullopt;
  }
  bool ok = true;
  const auto number = [&](std::size_t from, std::size_t count) {
    std::int64_t n = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      const char c = t[i];
      if (c < '0' || c > '9') ok = false;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  const std::int64_t year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
                     minute = number(14, 2), second = number(17, 2), millis = number(20, 3);
  if (!ok || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month)) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second;
  return Instant{microseconds{seconds * 1000000 + millis * 1000}};
}

Instant parseTime(std::string_view text) {
  if (const std::optional<Instant> formatted = formattedTime(text)) return *formatted;
  Reader r(text);
  // Date: [+-]YYYY[YY], month, day, with or without "-".
  int sign = 1;
  if (r.accept('-')) {
    sign = -1;
  } else {
    r.accept('+');
  }
  std::size_t yearDigits = r.countDigits();
  // Without separators the year's width is ambiguous; the date takes the last
  // four digits of a run for month and day.
  bool dashed = yearDigits >= 4 && yearDigits <= 6 && r.at(yearDigits) == '-';
  if (!dashed) {
    if (yearDigits < 8 || yearDigits > 10) invalid(text);
    yearDigits -= 4;
  }
  std::int64_t year = 0, month = 0, day = 0;
  if (!r.digits(yearDigits, year)) invalid(text);
  year *= sign;
  if (dashed) r.accept('-');
  if (!r.digits(2, month)) invalid(text);
  r.accept('-');
  if (!r.digits(2, day)) invalid(text);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month))) invalid(text);

  std::int64_t hour = 0, minute = 0, second = 0, micros = 0;
  bool hasZone = false;
  std::int64_t offsetMinutes = 0;
  if (!r.atEnd()) {
    if (!r.accept('T') && !r.accept(' ')) invalid(text);
    if (!r.digits(2, hour)) invalid(text);
    bool minuteColon = r.accept(':');
    if (r.isDigit()) {
      if (!r.digits(2, minute)) invalid(text);
      bool secondColon = r.accept(':');
      if (r.isDigit()) {
        if (!r.digits(2, second)) invalid(text);
        if (r.accept('.') || r.accept(',')) {
          std::size_t n = r.countDigits();
          if (n == 0) invalid(text);
          std::int64_t frac = 0;
          for (std::size_t i = 0; i < 6; ++i) frac = frac * 10 + (i < n ? r.at(i) - '0' : 0);
          micros = frac;
          r.skip(n);
        }
      } else if (secondColon) {
        invalid(text);
      }
    } else if (minuteColon) {
      invalid(text);
    }
    if (hour > 23 || minute > 59 || second > 59) invalid(text);
    // Zone: optional blank, then Z or a numeric offset.
    if (!r.atEnd()) {
      r.accept(' ');
      if (r.accept('Z') || r.accept('z')) {
        hasZone = true;
      } else if (r.peek() == '+' || r.peek() == '-') {
        int zoneSign = r.peek() == '-' ? -1 : 1;
        r.skip(1);
        std::int64_t zh = 0, zm = 0;
        if (!r.digits(2, zh)) invalid(text);
        r.accept(':');
        if (r.isDigit() && !r.digits(2, zm)) invalid(text);
        if (zh > 23 || zm > 59) invalid(text);
        hasZone = true;
        offsetMinutes = zoneSign * (zh * 60 + zm);
      } else {
        invalid(text);
      }
      if (!r.atEnd()) invalid(text);
    }
  }

  std::int64_t secondsOfDay = hour * 3600 + minute * 60 + second;
  std::int64_t epochSeconds = 0;
  if (hasZone) {
    epochSeconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                   secondsOfDay - offsetMinutes * 60;
  } else if (const std::optional<std::int64_t> local =
                 localSeconds(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                              secondsOfDay)) {
    epochSeconds = *local;
  } else {
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) invalid(text);
    epochSeconds = static_cast<std::int64_t>(t);
  }
  // Six-digit years reach past what 64 bits of microseconds hold.
  __extension__ using Wide = __int128;
  Wide total = static_cast<Wide>(epochSeconds) * 1000000 + micros;
  if (total < std::numeric_limits<std::int64_t>::min() || total > std::numeric_limits<std::int64_t>::max()) {
    invalid(text);
  }
  return Instant{microseconds{static_cast<std::int64_t>(total)}};
}

Instant parseTime(const Json& value) {
  if (!value.is_string()) throw TypeError("a time must be a text");
  return parseTime(value.get_ref<const std::string&>());
}

}  // namespace morvanta
