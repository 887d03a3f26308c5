// One keystroke in the reports screen's row filter over a result of 5,000
// rows: the rows' texts are made once per result, each keystroke searches
// them. Aim: under 5 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reports/report_csv.h"

namespace morvanta::bench {
namespace {

// Builds the rows from i alone, so each run searches the same table. Cells must stand in the order
// of the columns: row 49 gives "Okafor Adaeze 49", "MVH/26/49", a date, 49 % 7 = 0 charges, 150000
// + 49 * 37 = 151813 owed and a datetime.
ReportTable filterBenchTable() {
  ReportTable t{"balances", "Outstanding balances", {}, {}, std::nullopt, "Nobody owes."};
  t.columns = {{"patient", "Patient", ReportColumnType::text},     {"number", "Hospital number", ReportColumnType::text},
               {"visit", "Last visit", ReportColumnType::date},     {"charges", "Charges", ReportColumnType::count},
               {"owed", "Owed", ReportColumnType::money},           {"oldest", "Oldest", ReportColumnType::datetime}};
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    t.rows.push_back({"P-" + n,
                      {{std::string("Okafor Adaeze ") + n, {"E-" + n}},
                       {"MVH/26/" + n, {}},
                       {std::string("2026-03-07"), {}},
                       {std::int64_t{i % 7}, {}},
                       {std::int64_t{150000 + i * 37}, {"E-" + n}},
                       {std::string("2026-03-07T09:05:07.000Z"), {}}}});
  }
  return t;
}

void BM_ReportFilterKeystroke(benchmark::State& state) {
  const ReportTable table = filterBenchTable();
  // Made before the loop, so the timing leaves out the cost of the texts, which the second
  // benchmark measures by itself.
  const std::vector<std::string> texts = reportRowTexts(table, 60);
  for (auto _ : state) {
    // Every name holds "Adaeze", so the letters cannot tell one row from another; what differs
    // between rows is the digits.
    std::vector<std::size_t> kept = matchingRows(texts, "ada 49");
    benchmark::DoNotOptimize(kept);
  }
}
BENCHMARK(BM_ReportFilterKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReportFilterTexts(benchmark::State& state) {
  const ReportTable table = filterBenchTable();
  // The table is built once outside the loop; each pass makes the texts of all 5,000 rows anew.
  for (auto _ : state) benchmark::DoNotOptimize(reportRowTexts(table, 60));
}
BENCHMARK(BM_ReportFilterTexts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
