/*
 * Converts between an Instant and HTTP's fixed-width date text, in whole seconds. Both directions
 * share the two name tables, so names written by one are recognised by the other. Parsing checks
 * length and separators first, then names and digits, then ranges, and gives none at the first
 * stage that fails.
 */
#include "cloud/http_date.h"

#include <array>
#include <cstdio>

namespace morvanta {
namespace {

// Sunday comes first because c_encoding() counts it as 0 and is used directly as the index.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Does no bounds check itself: the caller's test for exactly 29 characters keeps the offsets in
// range.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string formatHttpDate(Instant instant) {
  using namespace std::chrono;
  // Flooring keeps the time of day non-negative before 1970 too. Second 784111777 splits into day
  // 9075 and 31777 seconds, which is 08:49:37.
  auto secs = floor<seconds>(instant);
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  hh_mm_ss hms{secs - day};
  weekday wd{day};
  char out[40];
  std::snprintf(out, sizeof out, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT", kDays[wd.c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<long>(hms.hours().count()),
                static_cast<long>(hms.minutes().count()), static_cast<long>(hms.seconds().count()));
  return out;
}

std::optional<Instant> parseHttpDate(std::string_view text) {
  using namespace std::chrono;
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  bool knownDay = false;
  for (const char* d : kDays) knownDay = knownDay || text.substr(0, 3) == d;
  unsigned monthIndex = 0;
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (text.substr(8, 3) == kMonths[i]) monthIndex = i + 1;
  }
  int dd = 0, yyyy = 0, hh = 0, mm = 0, ss = 0;
  if (!knownDay || monthIndex == 0 || !digits(text, 5, 2, dd) || !digits(text, 12, 4, yyyy) ||
      !digits(text, 17, 2, hh) || !digits(text, 20, 2, mm) || !digits(text, 23, 2, ss)) {
    return std::nullopt;
  }
  year_month_day ymd{year{yyyy}, month{monthIndex}, day{static_cast<unsigned>(dd)}};
  // ok() rejects days such as 30 Feb. Second 60 is accepted for leap seconds and rolls over:
  // 23:59:60 becomes 00:00:00 of the next day.
  if (!ymd.ok() || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  return Instant{sys_days{ymd} + hours{hh} + minutes{mm} + seconds{ss}};
}

}  // namespace morvanta
