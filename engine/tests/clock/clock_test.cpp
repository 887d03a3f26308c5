/*
 * Checks how instants turn into text and back, and how a clock learns the gap between server and
 * device time. Expected instants are mostly built from calendar parts, so the parser is not judged
 * by its own output alone. The writer covers years 0 to 9999, while the parser reaches the limits
 * of a 64-bit count of microseconds. Text without a zone is read by the TZ variable of the
 * process, so tests that compare such text set it first.
 */
#include "clock/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "core/errors.h"
#include "env_guard.h"

namespace morvanta {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

Instant at(int y, unsigned m, unsigned d, int hh, int mm, int ss, long long us = 0) {
  // std::chrono::year holds at most 32767, so tests that need later years pass text to parseTime
  // instead of calling this.
  return Instant{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm} + seconds{ss} + microseconds{us};
}

TEST(FormatTime, WritesTwentyFourCharactersInUtc) {
  struct Case {
    Instant instant;
    const char* text;
  };
  // The 1969 row lies half a second before the epoch: its seconds must be rounded down, because
  // cutting towards zero would land on 1970-01-01T00:00:00 with a negative fraction.
  std::vector<Case> cases = {
      {at(2026, 3, 4, 5, 6, 7, 80000), "2026-03-04T05:06:07.080Z"},
      {at(2026, 3, 4, 5, 6, 7, 123456), "2026-03-04T05:06:07.123Z"},  // cut, not rounded
      {at(2026, 3, 4, 5, 6, 7, 999999), "2026-03-04T05:06:07.999Z"},
      {at(2026, 3, 4, 5, 6, 7), "2026-03-04T05:06:07.000Z"},
      {at(1969, 12, 31, 23, 59, 59, 500000), "1969-12-31T23:59:59.500Z"},
      {at(0, 1, 1, 0, 0, 0), "0000-01-01T00:00:00.000Z"},
      {at(9999, 12, 31, 23, 59, 59, 999999), "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    std::string text = formatTime(c.instant);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 24u);
  }
  EXPECT_THROW(formatTime(at(10000, 1, 1, 0, 0, 0)), ArgumentError);
  EXPECT_THROW(formatTime(at(-1, 12, 31, 0, 0, 0)), ArgumentError);
  // Beyond the calendar's own years too, where the year would wrap to 5418.
  EXPECT_THROW(formatTime(parseTime(std::string_view("202026-03-04T02:02Z"))), ArgumentError);
  // A 16-bit year turns 202026 into 202026 - 3 * 65536 = 5418, which looks like a valid four-digit
  // year. The range therefore has to be checked before the year is narrowed, and these two ends of
  // the type test the same rule.
  EXPECT_THROW(formatTime(Instant::max()), ArgumentError);
  EXPECT_THROW(formatTime(Instant::min()), ArgumentError);
}

TEST(ParseTime, ReadsTheIsoForms) {
  test::EnvGuard tz("TZ", "UTC");
  const Instant base = at(2026, 3, 4, 5, 6, 7);
  struct Case {
    const char* text;
    Instant expected;
  };
  // An offset is subtracted to reach UTC: 06:06:07 at +01:00 and 04:36:07 at -00:30 both give
  // 05:06:07. Parts left off count as zero, so 0506 is base less 7 seconds.
  std::vector<Case> cases = {
      {"2026-03-04T05:06:07.000Z", base},
      {"2026-03-04T05:06:07.080Z", base + 80ms},
      {"2026-03-04T05:06:07.1234567Z", base + 123456us},  // six digits count
      {"2026-03-04T05:06:07,5Z", base + 500ms},
      {"2026-03-04T06:06:07+01:00", base},
      {"2026-03-04T06:06:07+0100", base},
      {"2026-03-04T06:06:07+01", base},
      {"2026-03-04T04:36:07-00:30", base},
      {"2026-03-04 05:06:07z", base},
      {"2026-03-04T05:06:07 Z", base},
      {"20260304T050607Z", base},
      {"2026-03-04T0506Z", base - 7s},
      {"2026-03-04T05Z", base - 6min - 7s},
      {"2026-03-04", at(2026, 3, 4, 0, 0, 0)},
      {"+002026-03-04T05:06:07Z", base},
      {"2024-02-29T00:00:00Z", at(2024, 2, 29, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseTime(std::string_view(c.text)), c.expected) << c.text;
  }
  // formatTime's own form reads as the same time written any other way.
  for (const char* text : {"0000-01-01T00:00:00.000Z", "1969-12-31T23:59:59.999Z", "1970-01-01T00:00:00.001Z",
                           "2000-02-29T12:30:45.500Z", "2026-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"}) {
    std::string other(text);
    // Five characters from index 19, such as .500Z, become .500000+00:00.
    other.replace(19, 5, "." + other.substr(20, 3) + "000+00:00");
    EXPECT_EQ(parseTime(std::string_view(text)), parseTime(std::string_view(other))) << text;
    EXPECT_EQ(formatTime(parseTime(std::string_view(text))), text);
  }
}

TEST(ParseTime, RefusesOtherText) {
  // Two entries have the same 24 characters as formatTime's form yet are broken inside: .0a0Z has
  // a letter among its digits, and 05:6:07.0000Z makes up for a missing digit with an extra one. A
  // length check alone would let them through.
  for (const char* text : {"", "2026", "2026-03", "2026-13-01", "2026-02-30", "2025-02-29T00:00Z",
                           "2026-03-04T25:00:00Z", "2026-03-04T05:60Z", "2026-03-04T05:06:07.Z",
                           "2026-03-04T05:06:07X", "2026-03-04T05:06:07+1", "2026-03-04Z", "03/04/2026",
                           "2026-03-04T05:06:07Z trailing", "2026-03-04T", "2026-02-29T00:00:00.000Z",
                           "2026-00-10T00:00:00.000Z", "2026-03-04T24:00:00.000Z", "2026-03-04T05:06:60.000Z",
                           "2026-03-04T05:06:07.0a0Z", "2026-03-04T05:6:07.0000Z"}) {
    EXPECT_THROW(parseTime(std::string_view(text)), FormatError) << text;
  }
  EXPECT_THROW(parseTime(Json(5)), TypeError);
  EXPECT_THROW(parseTime(Json(nullptr)), TypeError);
}

TEST(ParseTime, RefusesTimesBeyondSixtyFourBitsOfMicroseconds) {
  test::EnvGuard tz("TZ", "UTC");
  for (const char* text : {"300000-01-01T00:00:00Z", "-509000-01-01T00:00:00Z", "294247-01-10T04:00:55Z",
                           "294247-01-10T04:00:54.775808Z", "-290308-12-21T19:59:05.224191Z", "999999-12-31",
                           "-999999-01-01T00:00:00", "3000000101T000000Z"}) {
    EXPECT_THROW(parseTime(std::string_view(text)), FormatError) << text;
  }
  // The last microseconds that fit still read.
  EXPECT_EQ(parseTime(std::string_view("294247-01-10T04:00:54.775807Z")), Instant::max());
  // The whole second 19:59:05 is itself below the minimum, and only its fraction .224192 brings
  // the time back into range. Turning the seconds into microseconds before adding the fraction
  // would overflow here.
  EXPECT_EQ(parseTime(std::string_view("-290308-12-21T19:59:05.224192Z")), Instant::min());
  EXPECT_EQ(parseTime(std::string_view("+030000-01-01T00:00:00Z")), at(30000, 1, 1, 0, 0, 0));
}

TEST(ParseTime, TextWithoutZoneIsLocalTime) {
  test::EnvGuard tz("TZ", "Africa/Lagos");  // UTC+1, no daylight saving
  EXPECT_EQ(parseTime(std::string_view("2026-03-04T06:06:07")), at(2026, 3, 4, 5, 6, 7));
  EXPECT_EQ(parseTime(std::string_view("2026-03-04T06:06:07+01:00")),
            parseTime(std::string_view("2026-03-04T05:06:07.000Z")));
}

// Local times are read without asking mktime except on the days the clocks
// change; every answer must still be the one mktime gives, in zones with
// daylight saving, with a change at midnight, with half-hour saving and
// with an offset of 5:45.
TEST(ParseTime, TextWithoutZoneIsReadAsMktimeReadsItInEveryZone) {
  // The reference answer: tm_isdst = -1 leaves mktime to decide whether daylight saving applies.
  // mktime goes by the TZ in force at the call, so this has to run while the loop's guard is
  // alive.
  const auto mktimeOf = [](int y, int m, int d, int hh, int mm) {
    std::tm tm{};
    tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = d, tm.tm_hour = hh, tm.tm_min = mm, tm.tm_isdst = -1;
    return Instant{seconds{std::mktime(&tm)}};
  };
  for (const char* zone : {"UTC", "Africa/Lagos", "Europe/London", "America/New_York", "America/Sao_Paulo",
                           "Australia/Lord_Howe", "Asia/Kathmandu"}) {
    test::EnvGuard tz("TZ", zone);
    // ASSERT_EQ leaves just the lambda, so the loops run on after a mismatch and the count holds
    // the comparisons that passed.
    int compared = 0;
    const auto compare = [&](sys_days day, int hh, int mm) {
      const year_month_day ymd{day};
      const int y = static_cast<int>(ymd.year());
      const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
      const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
      char text[32];
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:00", y, m, d, hh, mm);
      ASSERT_EQ(parseTime(std::string_view(text)), mktimeOf(y, m, d, hh, mm)) << zone << " " << text;
      ++compared;
    };
    // Every half hour of two years with changes in each of these zones.
    for (int y : {1986, 2018, 2026}) {
      for (sys_days day{year{y} / 1 / 1}; day < sys_days{year{y + 1} / 1 / 1}; day += days{1}) {
        // A half of 5 gives 02:30, a time that some zones skip or repeat when the clocks change.
        for (int half = 0; half < 48; ++half) compare(day, half / 2, half % 2 * 30);
      }
    }
    // And a date-only reading across two centuries.
    for (sys_days day{year{1900} / 1 / 1}; day < sys_days{year{2100} / 1 / 1}; day += days{11}) compare(day, 0, 0);
    // Three years of 365 days at 48 readings give 52560, before the date-only ones are added.
    EXPECT_GT(compared, 50000) << zone;
  }
}

TEST(ParseTime, RoundTripsFormatTimeToTheMillisecond) {
  Instant t = at(2026, 7, 8, 9, 10, 11, 654321);
  EXPECT_EQ(parseTime(formatTime(t)), t - 321us);
}

TEST(SystemClock, LearnedOffsetReplacesTheLastOne) {
  SystemClock clock;
  EXPECT_EQ(clock.offset(), 0us);
  Instant device = clock.deviceNow();
  // The offset is server time minus device time. The second lesson below must give -2s and not
  // 88s, as offsets are not added up.
  clock.learnOffset(device + 90s, device);
  EXPECT_EQ(clock.offset(), duration_cast<microseconds>(90s));
  Instant before = clock.deviceNow();
  Instant corrected = clock.correctedNow();
  EXPECT_GE(corrected - before, 90s);
  EXPECT_LT(corrected - before, 91s);
  clock.learnOffset(device - 2s, device);
  EXPECT_EQ(clock.offset(), duration_cast<microseconds>(-2s));
}

TEST(SystemClock, TimesFormatTimeCannotWriteTeachNothing) {
  SystemClock clock;
  Instant device = clock.deviceNow();
  // A known offset of 5 seconds shows that a refused lesson leaves the old value alone and does
  // not reset it to zero.
  clock.learnOffset(device + 5s, device);
  for (Instant server : {Instant::min(), Instant::max(), at(10000, 1, 1, 0, 0, 0), at(-1, 12, 31, 23, 59, 59),
                         parseTime(std::string_view("+200000-01-01T00:00:00Z"))}) {
    // Instant::min() less a present-day device time would pass the 64-bit limit, so the range has
    // to be checked before the subtraction.
    clock.learnOffset(server, device);
    EXPECT_EQ(clock.offset(), duration_cast<microseconds>(5s));
  }
  // Nor does a device time out of that range.
  clock.learnOffset(device, Instant::min());
  EXPECT_EQ(clock.offset(), duration_cast<microseconds>(5s));
  // The edges of the range still teach.
  clock.learnOffset(at(9999, 12, 31, 23, 59, 59, 999999), device);
  EXPECT_EQ(clock.offset(), at(9999, 12, 31, 23, 59, 59, 999999) - device);
  clock.learnOffset(at(0, 1, 1, 0, 0, 0), device);
  EXPECT_EQ(clock.offset(), at(0, 1, 1, 0, 0, 0) - device);
}

}  // namespace
}  // namespace morvanta
