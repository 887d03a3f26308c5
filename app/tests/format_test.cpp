/*
 * Pins the exact text and values that the formatting, parsing, media type and downloads folder
 * helpers give back. Where a test holds a table of cases, it loops with EXPECT and streams the
 * input, so a failing row is named and the rows after it still run. Results that depend on the
 * machine are steered through the environment: TZ is set before any local time is formatted, and
 * USERPROFILE or HOME before the folder is asked for. The facility's UTC offset is a further
 * setting outside the calls themselves, and while it holds a value it wins over TZ.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "clock/clock.h"
#include "env_guard.h"
#include "support/file_dialogs.h"
#include "support/stored_time.h"
#include "core/format.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

using namespace std::chrono;

TEST(Format, Naira) {
  struct Case {
    std::int64_t kobo;
    const char* text;
  };
  // The minus sign goes before the currency sign, and kobo are padded to two digits, so -5 reads
  // "-₦0.05". The smallest 64-bit value has no positive counterpart, so a formatter that simply
  // negated its input would overflow on that row.
  const Case cases[] = {
      {125000, "₦1,250.00"}, {-5, "-₦0.05"},  {0, "₦0.00"},  {100, "₦1.00"},
      {99, "₦0.99"},         {123456789, "₦1,234,567.89"}, {-150000, "-₦1,500.00"},
      {100000, "₦1,000.00"}, {99999, "₦999.99"},
      {std::numeric_limits<std::int64_t>::min(), "-₦92,233,720,368,547,758.08"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatNaira(c.kobo), c.text) << c.kobo;
}

TEST(Format, ParseNaira) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> kobo;
  };
  // One decimal digit counts tens of kobo, so "12.5" is 1250 while "12.05" is 1205. White space is
  // accepted around the number and after the currency sign, but not between digits. A point needs
  // one or two digits after it and at least one before. Signs, exponents and blank text give no
  // value, which keeps them apart from a typed "0".
  const Case cases[] = {
      {"1,250", 125000}, {"₦ 12.5", 1250}, {"12.05", 1205}, {"0.5", 50}, {" 2.5 ", 250}, {"\t2.5\n", 250},
      {"₦1,234,567.89", 123456789}, {"0", 0},
      {"12.", std::nullopt}, {".5", std::nullopt}, {"-5", std::nullopt}, {"1.234", std::nullopt},
      {"12a", std::nullopt}, {"1\t2", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
      {"₦", std::nullopt}, {"+5", std::nullopt}, {"1e3", std::nullopt},
      // The largest count of kobo reads; one more naira does not wrap.
      {"92233720368547758.07", std::numeric_limits<std::int64_t>::max()},
      {"92233720368547758.08", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNaira(c.text), c.kobo) << c.text;
}

TEST(Format, DatesAndClockInLocalTime) {
  test::EnvGuard tz("TZ", "Africa/Lagos");  // UTC+1
  Instant afternoon = parseTime("2026-03-07T13:05:00.000Z");
  EXPECT_EQ(formatClock(afternoon), "2:05 PM");
  EXPECT_EQ(formatShortDate(afternoon), "7 Mar 2026");
  EXPECT_EQ(formatLongDate(afternoon), "Saturday, 7 March 2026");
  EXPECT_EQ(formatDateTime(afternoon), "7 Mar 2026, 2:05 PM");
  struct Clock {
    const char* utc;
    const char* text;
  };
  // Both turns of the twelve-hour clock, an hour ahead of UTC: 23:05 becomes 00:05 and must read
  // 12:05 AM, not 0:05, while 11:00 becomes noon and must read 12:00 PM.
  const Clock clocks[] = {{"2026-03-07T23:05:00Z", "12:05 AM"}, {"2026-03-07T11:00:00Z", "12:00 PM"},
                          {"2026-03-07T12:07:00Z", "1:07 PM"},  {"2026-03-07T22:59:00Z", "11:59 PM"},
                          {"2026-03-08T10:59:00Z", "11:59 AM"}};
  for (const Clock& c : clocks) EXPECT_EQ(formatClock(parseTime(c.utc)), c.text) << c.utc;
  EXPECT_EQ(formatLongDate(parseTime("2026-03-09T08:00:00Z")), "Monday, 9 March 2026");
  EXPECT_EQ(formatLongDate(parseTime("2026-03-08T08:00:00Z")), "Sunday, 8 March 2026");
}

TEST(Format, TheFacilitysClockWhateverTheMachinesZone) {
  // The machine keeps UTC; the facility is an hour east, or five hours west.
  test::EnvGuard tz("TZ", "UTC");
  const Instant evening = parseTime("2026-03-07T18:22:00.000Z");
  const Instant late = parseTime("2026-03-07T23:30:00.000Z");
  struct Case {
    std::optional<int> offset;
    const char* clock;
    const char* lateDate;
  };
  // At 60 minutes 18:22 reads 7:22 PM and 23:30 passes midnight into 8 March; at -300 they are
  // 1:22 PM and 6:30 PM, both on the 7th. The case without an offset falls back to TZ, and it must
  // stay last: it clears the setting, which would otherwise override TZ in later tests.
  for (const Case& c : {Case{60, "7:22 PM", "8 Mar 2026"}, Case{-300, "1:22 PM", "7 Mar 2026"},
                        Case{std::nullopt, "6:22 PM", "7 Mar 2026"}}) {
    setFacilityUtcOffset(c.offset);
    EXPECT_EQ(formatClock(evening), c.clock) << c.offset.value_or(0);
    EXPECT_EQ(formatDateTime(evening), std::string("7 Mar 2026, ") + c.clock);
    EXPECT_EQ(formatShortDate(late), c.lateDate);
    EXPECT_EQ(formatDateOnly("2026-03-07T23:30:00.000Z"), c.lateDate);
    EXPECT_EQ(formatDateOnly("2026-03-07"), "7 Mar 2026");  // a day stays the day written
  }
}

TEST(Format, DateOnly) {
  {
    test::EnvGuard tz("TZ", "Africa/Lagos");
    EXPECT_EQ(formatDateOnly("2026-03-07"), "7 Mar 2026");
    EXPECT_EQ(formatDateOnly("2026-03-07T23:30:00.000Z"), "8 Mar 2026");
    EXPECT_EQ(formatDateOnly("soon"), "soon");
    EXPECT_EQ(formatDateOnly(""), "");
    // A day the calendar lacks comes back as written rather than rolling over into March.
    EXPECT_EQ(formatDateOnly("2026-02-30"), "2026-02-30");
  }
  test::EnvGuard tz("TZ", "America/Los_Angeles");
  EXPECT_EQ(formatDateOnly("2026-03-07"), "7 Mar 2026");  // a day is not moved by the zone
  // Los Angeles is eight hours behind UTC on this date, so 23:30 is 15:30 on the same day.
  EXPECT_EQ(formatDateOnly("2026-03-07T23:30:00.000Z"), "7 Mar 2026");
}

TEST(Format, StoredTimes) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  EXPECT_EQ(storedTime("2026-03-07T13:05:00.000Z", formatDateTime), "7 Mar 2026, 2:05 PM");
  EXPECT_EQ(storedTime("2026-03-07T13:05:00.000Z", formatClock), "2:05 PM");
  EXPECT_EQ(storedTime("", formatDateTime), "");
  EXPECT_EQ(storedTime("after lunch", formatClock), "after lunch");  // not a time: shown as written
}

TEST(Format, AgeUntilAndBytes) {
  struct Age {
    microseconds elapsed;
    const char* text;
  };
  // Ages round down, so 119 minutes is 1 hour and 47 hours is 1 day. A time in the future, as a
  // clock running behind could produce, reads "just now".
  const Age ages[] = {{seconds(59), "just now"},   {seconds(-3600), "just now"}, {seconds(60), "1 min ago"},
                      {minutes(2), "2 mins ago"},  {minutes(119), "1 hour ago"}, {hours(2), "2 hours ago"},
                      {hours(47), "1 day ago"},    {hours(72), "3 days ago"},    {microseconds(59999999), "just now"}};
  for (const Age& a : ages) EXPECT_EQ(formatAge(a.elapsed), a.text) << a.elapsed.count();

  struct Until {
    microseconds remaining;
    const char* text;
  };
  // Unlike ages, hours run on until 48, so 47 hours 59 minutes is still "in 47 hours". Exactly
  // zero has not expired; only a negative remainder has.
  const Until untils[] = {{minutes(30), "in 30 min"},          {hours(47) + minutes(59), "in 47 hours"},
                          {hours(48), "in 2 days"},            {seconds(-1), "expired"},
                          {hours(1), "in 1 hours"},            {seconds(0), "in 0 min"},
                          {hours(24 * 30), "in 30 days"}};
  for (const Until& u : untils) EXPECT_EQ(formatUntil(u.remaining), u.text) << u.remaining.count();

  struct Size {
    std::int64_t bytes;
    const char* text;
  };
  // Units step by 1024 and show one decimal from KB up: 1100000000 / 1073741824 is about 1.02,
  // hence "1.0 GB". TB is the last unit, so 1024 of them stay in TB.
  const Size sizes[] = {{0, "0 B"},          {512, "512 B"},         {1023, "1023 B"},
                        {1024, "1.0 KB"},    {1536, "1.5 KB"},       {1048576, "1.0 MB"},
                        {1024LL << 40, "1024.0 TB"}, {1100000000, "1.0 GB"}};
  for (const Size& s : sizes) EXPECT_EQ(formatBytes(s.bytes), s.text) << s.bytes;
}

TEST(FileDialogs, MediaTypesByName) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Case in the extension is ignored, and a missing or unlisted extension falls back to the
  // generic binary type.
  const Case cases[] = {{"/scans/SCAN.PDF", "application/pdf"}, {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"},
                        {"x.png", "image/png"}, {"notes.txt", "text/plain"}, {"README", "application/octet-stream"},
                        {"photo.heic", "application/octet-stream"}, {"archive.tar.gz", "application/octet-stream"}};
  for (const Case& c : cases) EXPECT_EQ(mediaTypeForPath(c.path), c.type) << c.path;
}

TEST(FileDialogs, DownloadsFolder) {
  test::TempDir dir;
  {
    test::EnvGuard profile("USERPROFILE", (dir.path() / "profile").c_str());
    EXPECT_EQ(downloadsDirectory(), dir.path() / "profile" / "Downloads");
    // The test creates neither folder, so the call itself has to make Downloads along with its
    // missing parent.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "profile" / "Downloads"));
  }
  ::unsetenv("USERPROFILE");
  // USERPROFILE is unset by now, which leaves HOME to decide the folder.
  test::EnvGuard home("HOME", (dir.path() / "home").c_str());
  EXPECT_EQ(downloadsDirectory(), dir.path() / "home" / "Downloads");
  // A folder that cannot be made fails the export that asked.
  std::filesystem::create_directories(dir.path() / "home");
  { std::ofstream(dir.path() / "file") << "x"; }
  // HOME now names a regular file, so no directory can be created beneath it.
  test::EnvGuard blocked("HOME", (dir.path() / "file").c_str());
  EXPECT_THROW(downloadsDirectory(), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace morvanta
