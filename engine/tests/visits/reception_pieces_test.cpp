/*
 * Checks the small pure pieces behind the reception screens: turning an instant into a local day,
 * writing and reading days, taking queue departments from the settings, and writing vital signs as
 * JSON. Most are tables of input and expected output, and none needs a database.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "clock/clock.h"
#include "core/json.h"
#include "visits/local_day.h"
#include "visits/queue_department.h"
#include "visits/vital_signs.h"

namespace morvanta {
namespace {

TEST(LocalDayTest, DayAtTheFacilitysOffset) {
  struct Case {
    const char* at;
    int offset;
    const char* day;
  };
  // The offset is in minutes and is added before the day is cut off. 23:30 UTC at +60 is 00:30 on
  // the next day, and 00:30 at -60 falls back to 29 February in a leap year. The last case stops
  // one millisecond short of local midnight.
  for (const Case& c : std::vector<Case>{{"2024-03-01T23:30:00.000Z", 60, "2024-03-02"},
                                         {"2024-03-01T23:30:00.000Z", 0, "2024-03-01"},
                                         {"2024-03-01T00:30:00.000Z", -60, "2024-02-29"},
                                         {"2025-12-31T23:00:00.000Z", 60, "2026-01-01"},
                                         {"2026-03-06T22:59:59.999Z", 60, "2026-03-06"}}) {
    EXPECT_EQ(localDayOf(parseTime(c.at), c.offset), c.day) << c.at << " " << c.offset;
  }
}

TEST(LocalDayTest, DaysAreWrittenAsTheyAreRead) {
  // Every year's first and last days of the calendar's four-digit years and
  // each month's ends, and years outside them in printf's form.
  using namespace std::chrono;
  for (int y = 0; y <= 9999; ++y) {
    for (const year_month_day d :
         {year{y} / 1 / 1, year_month_day{year{y} / 2 / last}, year{y} / 7 / 31, year{y} / 12 / 31}) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "%04d-%02u-%02u", y, static_cast<unsigned>(d.month()),
                    static_cast<unsigned>(d.day()));
      // ASSERT stops at the first wrong day, so one mistake does not fill the output with
      // thousands of failures.
      ASSERT_EQ(formatDay(sys_days{d}), expected);
      ASSERT_EQ(parseDay(expected), sys_days{d}) << expected;
    }
  }
  // The minus sign takes one of the four places, hence -001 rather than -0001.
  EXPECT_EQ(formatDay(sys_days{year{-1} / 12 / 31}), "-001-12-31");
  EXPECT_EQ(formatDay(sys_days{year{10000} / 1 / 1}), "10000-01-01");
}

TEST(QueueDepartmentTest, FromSettings) {
  using D = std::vector<QueueDepartment>;
  struct Case {
    const char* name;
    Json settings;
    D expected;
  };
  // A code must be text that is not blank after trimming. A missing, blank or non-text name falls
  // back to the code. Of the eight mixed items three survive, and a setting that is not a list
  // gives no departments instead of an error.
  const std::vector<Case> cases = {
      {"trimmed and upper-cased", {{"queue_departments", {{{"code", " opd "}, {"name", " Outpatients "}}}}},
       D{{"OPD", "Outpatients"}}},
      {"no name", {{"queue_departments", {{{"code", "opd"}}}}}, D{{"OPD", "OPD"}}},
      {"blank name", {{"queue_departments", {{{"code", "opd"}, {"name", "  "}}}}}, D{{"OPD", "OPD"}}},
      {"numeric name", {{"queue_departments", {{{"code", "opd"}, {"name", 7}}}}}, D{{"OPD", "OPD"}}},
      {"unusable items skipped, order and duplicates kept",
       {{"queue_departments",
         Json::array({"OPD", {{"code", "lab"}, {"name", "Laboratory"}}, {{"name", "No code"}}, {{"code", 12}},
                      {{"code", "   "}}, nullptr, {{"code", "xray"}}, {{"code", "LAB"}, {"name", "Lab again"}}})}},
       D{{"LAB", "Laboratory"}, {"XRAY", "XRAY"}, {"LAB", "Lab again"}}},
      {"text", {{"queue_departments", "OPD"}}, D{}},
      {"number", {{"queue_departments", 3}}, D{}},
      {"no setting", Json::object(), D{}},
      {"no settings at all", nullptr, D{}},
  };
  for (const Case& c : cases) EXPECT_EQ(QueueDepartment::fromSettings(c.settings), c.expected) << c.name;
}

TEST(VitalSignsTest, ToJsonLeavesOutWhatWasNotTaken) {
  VitalSigns pulse;
  pulse.pulse = 72;
  EXPECT_EQ(dumpJson(pulse.toJson()), R"({"pulse":72})");
  VitalSigns fever;
  // The key says temperature_c, but the number written is in tenths of a degree, so readers have
  // to divide by ten.
  fever.temperatureTenths = 368;  // 36.8 °C
  EXPECT_EQ(dumpJson(fever.toJson()), R"({"temperature_c":368})");
  EXPECT_EQ(dumpJson(VitalSigns{}.toJson()), "{}");
  // Filled by position, so the order of the struct's members matters: 375 is 37.5 °C, 70500 is
  // 70.5 kg in grams and 1720 is 1.72 m in millimetres.
  VitalSigns all{120, 80, 72, 375, 16, 98, 70500, 1720};
  EXPECT_EQ(dumpJson(all.toJson()),
            R"({"systolic":120,"diastolic":80,"pulse":72,"temperature_c":375,"respiratory_rate":16,"spo2":98,)"
            R"("weight_g":70500,"height_mm":1720})");
}

}  // namespace
}  // namespace morvanta
