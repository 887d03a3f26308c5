/*
 * Turns instants into the facility's calendar days and converts days to and from "YYYY-MM-DD"
 * text. localDayOf() shifts the instant by the offset and hands the day to formatDay(); parseDay()
 * goes the other way and accepts only the strict form.
 */
#include "visits/local_day.h"

#include <cstdio>

namespace morvanta::inline visits {

std::string formatDay(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd{day};
  const int year = static_cast<int>(ymd.year());
  if (year >= 0 && year <= 9999) {
    // The common case written by hand: lists format a day per row.
    const auto month = static_cast<unsigned>(ymd.month());
    const auto date = static_cast<unsigned>(ymd.day());
    // Filled with dashes, so positions 4 and 7 need no writing. Year 987 gives "0987".
    std::string out(10, '-');
    out[0] = static_cast<char>('0' + year / 1000);
    out[1] = static_cast<char>('0' + year / 100 % 10);
    out[2] = static_cast<char>('0' + year / 10 % 10);
    out[3] = static_cast<char>('0' + year % 10);
    out[5] = static_cast<char>('0' + month / 10);
    out[6] = static_cast<char>('0' + month % 10);
    out[8] = static_cast<char>('0' + date / 10);
    out[9] = static_cast<char>('0' + date % 10);
    return out;
  }
  // The longest chrono year, as in "-32767-12-31", takes 12 characters and the closing null, so 16
  // is enough.
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return out;
}

std::string localDayOf(Instant at, int utcOffsetMinutes) {
  // floor rounds to the earlier day even before 1970, where truncation would give the next one. At
  // +60 minutes, 23:30 UTC becomes 00:30 and falls on the following day.
  return formatDay(std::chrono::floor<std::chrono::days>(at + std::chrono::minutes(utcOffsetMinutes)));
}

std::optional<std::chrono::sys_days> parseDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (text[i] - '0');
    }
  }
  std::chrono::year_month_day ymd{std::chrono::year{parts[0]}, std::chrono::month{static_cast<unsigned>(parts[1])},
                                  std::chrono::day{static_cast<unsigned>(parts[2])}};
  // Digits alone do not make a date: 2024-02-29 passes, 2023-02-29 does not.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

}  // namespace morvanta::visits
