// A report result as the lines of its CSV file, the cell quoting every export
// shares, and the row texts the reports screen filters on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "core/csv.h"
#include "core/format.h"
#include "core/money.h"
#include "core/text.h"
#include "golden.h"
#include "report_kit.h"
#include "reports/report_csv.h"
#include "reports/report_engine.h"

namespace morvanta {
namespace {

using CsvLines = std::vector<std::vector<std::string>>;

// Quotes go round a cell whatever it holds, and a quote inside is doubled. A cell whose first
// character is one of those that can start a formula, here - = + @ TAB or CR, also gets an
// apostrophe inside the quotes, so =SUM(A1) becomes "'=SUM(A1)". Only the first character decides:
// " =x" and "Ante-natal" come through without one.
TEST(CsvCell, QuotesEveryCellAndDisarmsFormulas) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {formatNaira(-150), "\"'" + formatNaira(-150) + "\""},
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+1", "\"'+1\""},
      {"@x", "\"'@x\""},
      // Spreadsheets start a formula after a leading TAB or CR too.
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a,b", "\"a,b\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"", "\"\""},
      {" =x", "\" =x\""},
      {"Ante-natal", "\"Ante-natal\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csvCell(c.in), c.out) << c.in;
  // The first case only exercises the minus sign if the formatted amount starts with it, ahead of
  // the currency sign, so that premise is pinned here.
  EXPECT_EQ(formatNaira(-150).front(), '-');
  // An empty cell is still written as a pair of quotes, while a row without cells becomes a bare
  // line break. The last row ends with a line break as well.
  EXPECT_EQ(csvText({{"a", ""}, {}, {"b"}}), "\"a\",\"\"\n\n\"b\"\n");
}

// The tests below build on this result, which has heading fields but no figures, tables or notes.
// Its description is filled in so that a later search can show it never reaches the file.
ReportResult bareResult() {
  ReportResult r;
  r.name = "outstanding-balances";
  r.title = "Outstanding balances";
  r.description = "Not written.";
  r.period = "As at 1 Mar 2026";
  r.parameters = {{"As at", "1 Mar 2026"}};
  r.generated = parseTime("2026-03-01T09:05:07.000Z");
  // The offset is in minutes: 60 is written as UTC+01:00 and moves 09:05:07Z to 10:05 AM, with the
  // seconds dropped.
  r.utcOffsetMinutes = 60;
  return r;
}

// The heading closes with its own blank row even when nothing follows it.
TEST(ReportAsCsv, TheHeadingAloneForAnEmptyResult) {
  EXPECT_EQ(reportAsCsv(bareResult()), (CsvLines{{"Outstanding balances"},
                                              {"As at 1 Mar 2026"},
                                              {"As at", "1 Mar 2026"},
                                              {"Generated (UTC+01:00)", "1 Mar 2026, 10:05 AM"},
                                              {}}));
}

TEST(ReportAsCsv, FiguresTablesAndNotesWithoutExceptionsOrEmptyTotals) {
  ReportResult r = bareResult();
  // A figure becomes a row of label, formatted value and caption. An empty caption still takes its
  // cell, and the drill id E-1 is not written.
  r.figures = {{"owed", "Owed", -150, ReportColumnType::money, {"E-1"}, ""},
               {"patients", "Patients", 2, ReportColumnType::count, {}, "with a balance"}};
  // The wording "Cash short" appears nowhere else in this result, so searching the finished text
  // for it is enough to show that exceptions are left out.
  r.exceptions = {{"cash.variance", ReportSeverity::critical, "Cash short", "By ₦5.00", {"E-9"}}};
  const std::vector<ReportColumn> columns = {{"name", "Name", ReportColumnType::text},
                                             {"owed", "Owed", ReportColumnType::money}};
  // Each cell pairs a value with the ids behind it. The money column turns the integer -150 into
  // formatted text, in the row and in the totals alike.
  r.tables.push_back({"balances", "Balances", columns,
                      {{"P-1", {{std::string("Okafor"), {"E-1"}}, {std::int64_t{-150}, {}}}}},
                      std::vector<ReportCell>{{std::string("Total"), {}}, {std::int64_t{-150}, {}}},
                      "No balances."});
  // A table without rows keeps its totals out of the file, and its empty text too.
  r.tables.push_back({"empty", "Nobody", columns, {}, std::vector<ReportCell>{{}, {std::int64_t{0}, {}}}, "None."});
  // A time column's header names the zone its times are written in.
  r.tables.push_back({"lodgements", "Lodgements", {{"at", "At", ReportColumnType::datetime}},
                      {{"L-1", {{std::string("2026-03-01T12:38:00.000Z"), {}}}}}, std::nullopt, ""});
  r.notes = {"Counts what this device holds."};
  const CsvLines lines = reportAsCsv(r);
  // One blank row separates each block from the next, and none follows the notes.
  const CsvLines expected = {{"Outstanding balances"},
                          {"As at 1 Mar 2026"},
                          {"As at", "1 Mar 2026"},
                          {"Generated (UTC+01:00)", "1 Mar 2026, 10:05 AM"},
                          {},
                          {"Owed", formatNaira(-150), ""},
                          {"Patients", "2", "with a balance"},
                          {},
                          {"Balances"},
                          {"Name", "Owed"},
                          {"Okafor", formatNaira(-150)},
                          {"Total", formatNaira(-150)},
                          {},
                          {"Nobody"},
                          {"Name", "Owed"},
                          {},
                          {"Lodgements"},
                          {"At (UTC+01:00)"},
                          {"1 Mar 2026, 1:38 PM"},
                          {},
                          {"Counts what this device holds."}};
  EXPECT_EQ(lines, expected);
  const std::string text = csvText(lines);
  EXPECT_EQ(text.find("Cash short"), std::string::npos);
  EXPECT_EQ(text.find("Not written."), std::string::npos);
  // The rows compared above hold the plain formatted amount. The apostrophe is added only when
  // csvText writes the cells, so it has to be looked for in the text.
  EXPECT_NE(text.find("\"Okafor\",\"'-"), std::string::npos);
}

TEST(ReportRowTexts, TheFilterMatchesWithinOneCellInLowerCase) {
  const ReportTable t{"t",
                      "T",
                      {{"a", "A", ReportColumnType::text}, {"b", "B", ReportColumnType::money}},
                      {{"r1", {{std::string("Laboratory"), {}}, {std::int64_t{150000}, {}}}},
                       {"r2", {{std::string("Ward"), {}}, {std::int64_t{0}, {}}}}},
                      std::nullopt,
                      ""};
  // The texts stand in the same order as the table's rows, and matchingRows answers with positions
  // in that list. The second argument is the zone offset in minutes.
  const std::vector<std::string> texts = reportRowTexts(t, 60);
  EXPECT_EQ(matchingRows(texts, ""), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(matchingRows(texts, "lab"), (std::vector<std::size_t>{0}));
  // The filter sees the amount as displayed, not as stored: 150000 kobo is found by "1,500".
  EXPECT_EQ(matchingRows(texts, "1,500"), (std::vector<std::size_t>{0}));
  // The end of one cell and the start of the next are not one text.
  EXPECT_EQ(matchingRows(texts, "ward" + lowerCase(formatNaira(0)).substr(0, 1)), std::vector<std::size_t>{});
  // The filter text is not lowered by matchingRows, so a caller has to pass it in lower case
  // already.
  EXPECT_EQ(matchingRows(texts, "LAB"), std::vector<std::size_t>{});
}

using ReportCsvRevenueTest = test::ReportKit;

TEST_F(ReportCsvRevenueTest, OneDayOfRevenueAsTheFileHoldsIt) {
  m.service("SVC-LAB", "Malaria RDT", "lab");
  m.service("SVC-CONS", "Consultation", "consultation");
  // Writes an open charge straight into the table, raised at 10:00 UTC on 7 March, and derives its
  // event id from the charge id.
  const auto charge = [&](const std::string& id, const std::string& service, std::int64_t price, std::int64_t qty) {
    m.db->prepare(
          "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, "
          "status, raised_by, raised_at, raised_event_id, updated_at) VALUES (?, '', 'P-1', ?, ?, ?, '', 'open', "
          "'U-CASH', '2026-03-07T10:00:00.000Z', ?, '2026-03-07T10:00:00.000Z')")
        .bindAll(id, service, price, qty, id + "-EV")
        .run();
  };
  // Price times quantity makes 300000 kobo for the laboratory against 500000 for the consultation.
  charge("C-LAB", "SVC-LAB", 150000, 2);
  charge("C-CONS", "SVC-CONS", 500000, 1);
  ReportResult r = engine.run("revenue-by-service-line", ReportQuery{"2026-03-07", "2026-03-07"});
  // The generated time is part of the heading, so it is fixed to keep the text compared with the
  // golden file the same on every run.
  r.generated = parseTime("2026-03-07T18:30:00.000Z");
  const CsvLines lines = reportAsCsv(r);
  ASSERT_GE(lines.size(), 8u);
  // Rows 0 to 4 are title, period, the one parameter, generated time and a blank. The single
  // figure is row 5, and the table's title and header are rows 7 and 8.
  EXPECT_EQ(lines[2], (std::vector<std::string>{"Day", "7 Mar 2026"}));
  EXPECT_EQ(lines[5].front(), "Revenue raised");
  EXPECT_EQ(lines[7], (std::vector<std::string>{"Revenue by service line"}));
  EXPECT_EQ(lines[8].size(), 7u);
  // Blank separator rows have no first cell, so emptiness is tested before l[0] is read.
  const auto total = std::find_if(lines.begin(), lines.end(),
                                  [](const std::vector<std::string>& l) { return !l.empty() && l[0] == "Total"; });
  ASSERT_NE(total, lines.end());
  ASSERT_EQ(total->size(), 7u);
  // Department is a text column with nothing to add up, so its totals cell stays empty but keeps
  // its place.
  EXPECT_EQ((*total)[1], "");
  test::expectGolden("revenue_one_day", csvText(lines));
}

}  // namespace
}  // namespace morvanta
