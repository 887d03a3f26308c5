/*
 * Holds the report formatters and the small report model to exact texts and values. The formatters
 * work on what a cell or figure holds together with its column type, and a text they cannot read
 * comes back as it was instead of throwing. The model tests cover a query's wording and defaults,
 * and how a brief and a result look up their figures and tables. Nothing here needs a database or
 * a clock; the offset is passed in as minutes.
 */
#include "reports/report_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvanta {
namespace {

using Type = ReportColumnType;

TEST(ReportFormatters, DaysAndStampsReadOrComeBackUnchanged) {
  struct Case {
    std::string text, day, stamp;
  };
  // Stamps in the facility's clock at UTC+01:00, as the screens write times.
  const std::vector<Case> cases = {
      {"2026-03-07", "7 Mar 2026", "7 Mar 2026, 1:00 AM"},
      {"2026-03-07T22:10:00.000Z", "7 Mar 2026", "7 Mar 2026, 11:10 PM"},
      {"2026-03-07T08:05:09.123Z", "7 Mar 2026", "7 Mar 2026, 9:05 AM"},
      // The day is the text's own first ten characters; the stamp crosses into the next local day.
      {"2026-03-07T23:30:00.000Z", "7 Mar 2026", "8 Mar 2026, 12:30 AM"},
      {"2026-03-07T23:30:00+01:00", "7 Mar 2026", "7 Mar 2026, 11:30 PM"},
      {"2026-01-01T00:30:00+01:00", "1 Jan 2026", "1 Jan 2026, 12:30 AM"},
      {"2026-03-07T11:00:00.000Z", "7 Mar 2026", "7 Mar 2026, 12:00 PM"},
      {"2026-12-31", "31 Dec 2026", "31 Dec 2026, 1:00 AM"},
      // Not a real day: neither reads.
      {"2026-02-30", "2026-02-30", "2026-02-30"},
      {"2026-02-30T10:00:00.000Z", "2026-02-30T10:00:00.000Z", "2026-02-30T10:00:00.000Z"},
      {"2026-3-7", "2026-3-7", "2026-3-7"},
      {"", "", ""},
      {"not yet known", "not yet known", "not yet known"},
      {"never", "never", "never"},
      {"7 Mar 2026, 08:05", "7 Mar 2026, 08:05", "7 Mar 2026, 08:05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatDay(c.text), c.day) << c.text;
    // The length is tested first because index 10 lies outside a shorter text such as the empty
    // one.
    if (c.text.size() > 10 && c.text[10] == 'T') {
      // A text with its own offset names an instant, which is then shown at 60 minutes:
      // 23:30+01:00 is 22:30Z and reads 11:30 PM again.
      EXPECT_EQ(formatStamp(c.text, 60), c.stamp) << c.text;
    }
  }
  // Texts without a readable day and time are handed back whole, so a word such as "never" can
  // stand in a time column.
  EXPECT_EQ(formatStamp("never", 60), "never");
  EXPECT_EQ(formatStamp("2026-3-7", 60), "2026-3-7");
  EXPECT_EQ(formatStamp("2026-02-30", 60), "2026-02-30");
  // West of UTC the local day can be the one before.
  EXPECT_EQ(formatStamp("2026-03-07T02:15:00.000Z", -210), "6 Mar 2026, 10:45 PM");
}

TEST(ReportFormatters, ZonesAsAFileNamesThem) {
  // The sign belongs to the whole offset: -210 is minus 3 hours 30, not minus 4 hours plus 30.
  // Zero takes a plus.
  const std::vector<std::pair<int, std::string>> zones = {
      {60, "UTC+01:00"}, {0, "UTC+00:00"}, {-210, "UTC-03:30"}, {345, "UTC+05:45"}, {840, "UTC+14:00"}};
  for (const auto& [minutes, zone] : zones) EXPECT_EQ(zoneOf(minutes), zone) << minutes;
}

TEST(ReportFormatters, MinutesCellsAndFigures) {
  // Below 60, negatives included, the value stays in minutes. From 60 on, the rest is padded to
  // two digits and hours do not roll over into days: 1441 is 24 times 60 plus 1.
  const std::vector<std::pair<std::int64_t, std::string>> minutes = {
      {0, "0 min"},        {45, "45 min"},         {-3, "-3 min"},           {59, "59 min"},
      {60, "1 h 00 min"},  {135, "2 h 15 min"},    {1441, "24 h 01 min"},
  };
  for (const auto& [value, text] : minutes) EXPECT_EQ(formatMinutes(value), text) << value;

  struct Case {
    ReportCell cell;
    Type type;
    std::string shown;
  };
  const std::string stamp = "2026-03-07T08:05:09.123Z";
  // The kind of value held counts as well as the column type. Integers are dressed up only in
  // money and minutes columns, so 20260307 in a date column stays digits, and the text "125" in a
  // money column gets no currency sign. A bare day reads in a date column but stays unchanged in a
  // datetime one, as it has no time of day.
  const std::vector<Case> cells = {
      {{std::monostate{}, {}}, Type::money, ""},
      {{std::monostate{}, {}}, Type::datetime, ""},
      {{std::int64_t{-5}, {}}, Type::money, "-\u20A60.05"},
      {{std::int64_t{123456789}, {}}, Type::money, "\u20A61,234,567.89"},
      {{std::int64_t{100000000}, {}}, Type::money, "\u20A61,000,000.00"},
      {{std::int64_t{135}, {}}, Type::minutes, "2 h 15 min"},
      {{std::int64_t{7}, {}}, Type::text, "7"},
      {{std::int64_t{20260307}, {}}, Type::date, "20260307"},
      {{std::int64_t{12}, {}}, Type::count, "12"},
      {{stamp, {}}, Type::datetime, "7 Mar 2026, 9:05 AM"},
      {{stamp, {}}, Type::date, "7 Mar 2026"},
      {{stamp, {}}, Type::text, stamp},
      {{std::string("7 Mar 2026, 08:05"), {}}, Type::datetime, "7 Mar 2026, 08:05"},
      {{std::string("never"), {}}, Type::datetime, "never"},
      {{std::string("2026-03-07"), {}}, Type::datetime, "2026-03-07"},
      {{std::string("2026-03-07"), {}}, Type::date, "7 Mar 2026"},
      {{std::string("125"), {}}, Type::money, "125"},
  };
  for (const Case& c : cells) {
    EXPECT_EQ(formatCell(c.cell, ReportColumn{"k", "K", c.type}, 60), c.shown) << static_cast<int>(c.type);
  }

  // Money is held in kobo, 100 to the naira: -123456 becomes 1,234.56 with the minus sign before
  // the currency sign.
  EXPECT_EQ(formatFigure(ReportFigure{"revenue_kobo", "Revenue", -123456, Type::money, {}, ""}), "-\u20A61,234.56");
  EXPECT_EQ(formatFigure(ReportFigure{"wait", "Longest wait", 60, Type::minutes, {}, ""}), "1 h 00 min");
  // The type decides the form: as minutes this same 1441 would read 24 h 01 min.
  EXPECT_EQ(formatFigure(ReportFigure{"visits", "Visits", 1441, Type::count, {}, ""}), "1441");
  EXPECT_TRUE(isNumeric(Type::money) && isNumeric(Type::count) && isNumeric(Type::minutes));
  EXPECT_FALSE(isNumeric(Type::text) || isNumeric(Type::date) || isNumeric(Type::datetime));
}

TEST(ReportModel, QueriesSayTheirPeriodInWords) {
  const ReportQuery day{"2026-03-07", "2026-03-07"};
  EXPECT_TRUE(day.isOneDay());
  EXPECT_EQ(day.period(), "7 Mar 2026");
  // A one-day query gives a single Day pair, where a longer one gives From and To.
  EXPECT_EQ(day.asWords(), (OrderedTexts{{"Day", "7 Mar 2026"}}));
  // Members left out of the braces keep their defaults, so a caller who gives only the days still
  // gets a series and a number of hours.
  EXPECT_EQ(day.series, "receipt");
  EXPECT_EQ(day.notSeenHours, 24);

  const ReportQuery month{"2026-03-01", "2026-03-31"};
  EXPECT_FALSE(month.isOneDay());
  EXPECT_EQ(month.period(), "1 Mar 2026 to 31 Mar 2026");
  EXPECT_EQ(month.asWords(), (OrderedTexts{{"From", "1 Mar 2026"}, {"To", "31 Mar 2026"}}));
  // A day that does not read is said as it was given.
  EXPECT_EQ((ReportQuery{"2026-3-1", "2026-03-31"}.period()), "2026-3-1 to 31 Mar 2026");
}

TEST(ReportModel, TheBriefFindsAFigureByItsFirstSection) {
  // The source event id is made from the value, so two figures under the same key can still be
  // told apart.
  auto figure = [](const std::string& key, std::int64_t value) {
    return ReportFigure{key, key, value, Type::count, {"EV-" + std::to_string(value)}, ""};
  };
  DailyBrief brief;
  brief.sections = {{"patients", "Patients", {figure("new_patients", 1), figure("visits", 2)}, "", ""},
                    {"money", "Money", {figure("visits", 3), figure("revenue_kobo", 4)}, "", ""}};
  // Asserted, not just expected, because the next lines read through the pointer.
  ASSERT_NE(brief.figure("visits"), nullptr);
  // Both sections hold a "visits" figure, 2 and 3. Sections are searched in order and the first
  // match wins.
  EXPECT_EQ(brief.figure("visits")->value, 2);
  EXPECT_EQ(brief.figure("revenue_kobo")->value, 4);
  EXPECT_EQ(brief.figure("outbox"), nullptr);
  EXPECT_EQ(DailyBrief{}.figure("visits"), nullptr);
}

TEST(ReportModel, AResultWithoutTablesHasNoFirstTableRowsOrTotals) {
  ReportResult empty;
  // With no tables, first gives a null pointer, while rows and totals can still be called and come
  // back empty.
  EXPECT_EQ(empty.first(), nullptr);
  EXPECT_TRUE(empty.rows().empty());
  EXPECT_FALSE(empty.totals().has_value());

  ReportResult one;
  // The first table has a row but no totals and the second has totals but no rows, so a lookup
  // that strayed past the first table would show.
  one.tables.push_back(ReportTable{"rows", "Rows", {{"count", "Count", Type::count}},
                                   {{"a", {{std::int64_t{1}, {"EV-1"}}}}}, std::nullopt, "Nothing."});
  one.tables.push_back(ReportTable{"other", "Other", {}, {}, std::vector<ReportCell>{{std::string("Total"), {}}}, ""});
  EXPECT_EQ(one.first()->key, "rows");
  ASSERT_EQ(one.rows().size(), 1u);
  EXPECT_EQ(one.rows().front().key, "a");
  EXPECT_FALSE(one.totals().has_value());  // the first table's, not another's
}

}  // namespace
}  // namespace morvanta
