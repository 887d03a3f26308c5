// The money reports the daily brief runs at every dashboard reload, over
// 200,000 charges of 20,000 patients, 1,000 a day from 1 January: the
// outstanding balances with 500 and with 5,000 patients owing (the others'
// charges paid in full), a day's revenue and a month's. Rows are written
// straight into the tables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_money.h"
#include "bench_reports.h"

namespace morvanta::bench {
namespace {

constexpr int kMoneyCharges = 200000;
constexpr int kMoneyPatients = 20000;
const Instant kMoneyNow = parseTime("2026-08-01T12:00:00Z");

struct MoneyReportBench : ReportRig {

  // Patients below `owing` leave their charges unpaid.
  explicit MoneyReportBench(int owing) : ReportRig("BENCH-MONEY", kMoneyNow) {
    EngineDatabase& db = *engine.db;
    db.transaction([&] { insertMoneyCharges(db, kMoneyCharges, kMoneyPatients, owing, 100000); });
  }
};

MoneyReportBench& moneyBench(int owing) {
  static std::unique_ptr<MoneyReportBench> held;
  static int heldFor = -1;
  if (heldFor != owing) {
    held.reset();
    held = std::make_unique<MoneyReportBench>(owing);
    heldFor = owing;
  }
  return *held;
}

void runReport(benchmark::State& state, int owing, const char* id, const ReportQuery& query) {
  MoneyReportBench& b = moneyBench(owing);
  std::size_t rows = 0;
  for (auto _ : state) {
    const ReportResult r = b.reports.run(id, query);
    rows = r.rows().size();
    benchmark::DoNotOptimize(r.figures.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_OutstandingBalances500Owing(benchmark::State& state) {
  runReport(state, 500, "outstanding-balances", ReportQuery{"2026-07-20", "2026-07-20"});
}
BENCHMARK(BM_OutstandingBalances500Owing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RevenueDayOver200k(benchmark::State& state) {
  runReport(state, 500, "revenue-by-service-line", ReportQuery{"2026-04-15", "2026-04-15"});
}
BENCHMARK(BM_RevenueDayOver200k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RevenueMonthOver200k(benchmark::State& state) {
  runReport(state, 500, "revenue-by-service-line", ReportQuery{"2026-04-01", "2026-04-30"});
}
BENCHMARK(BM_RevenueMonthOver200k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OutstandingFloor500Owing(benchmark::State& state) { outstandingFloor(state, *moneyBench(500).engine.db, true); }
BENCHMARK(BM_OutstandingFloor500Owing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OutstandingWalk500Owing(benchmark::State& state) { outstandingFloor(state, *moneyBench(500).engine.db, false); }
BENCHMARK(BM_OutstandingWalk500Owing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OutstandingBalances5000Owing(benchmark::State& state) {
  runReport(state, 5000, "outstanding-balances", ReportQuery{"2026-07-20", "2026-07-20"});
}
BENCHMARK(BM_OutstandingBalances5000Owing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
