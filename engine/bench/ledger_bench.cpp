// The ledger's reads over 200,000 journal lines: 100,000 two-line journals
// over a year, written straight into the tables, and 250 lines on a
// rarely used account.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "ledger/ledger.h"
#include "visits/local_day.h"

namespace morvanta::bench {
namespace {

// The engine comes before the ledger because the ledger is built from its database and store.
struct LedgerBench {
  BenchEngine engine{"BENCH-LEDGER", nullptr};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return SystemClock().correctedNow(); }};

  LedgerBench() {
    // The chart of accounts is set up before the journal lines that name its codes.
    ledger.ensureChart();
    const char* debits[] = {"1000", "1010", "1100", "1110", "2100"};
    const char* credits[] = {"4100", "4200", "4300", "4400", "4500", "4600", "4900", "3000"};
    UlidGenerator ids;
    const auto firstDay = std::chrono::sys_days{std::chrono::year{2025} / 1 / 1};
    // One transaction for all the rows; otherwise every insert would commit on its own and the
    // setup would take far longer.
    engine.db->transaction([&] {
      for (int i = 0; i < 100000; ++i) {
        const std::string id = ids.next();
        // Spreads the journals evenly over days 0 to 364: i = 50,000 gives 182, which is
        // 2025-07-02. The largest product, 99,999 * 365, still fits an int.
        const std::string day = formatDay(firstDay + std::chrono::days(i * 365 / 100000));
        // Seconds run from 10 to 59, so they have two digits without padding.
        const std::string at = day + "T09:00:" + std::to_string(10 + i % 50) + ".000Z";
        engine.db
            ->prepare("INSERT INTO journals (journal_id, source_type, source_id, posted_on, memo, posted_at, "
                      "posted_by, event_id) VALUES (?, 'receipt.issued', ?, ?, 'Receipt', ?, 'U', ?)")
            .bindAll(id, "R-" + std::to_string(i), day, at, id)
            .run();
        const std::int64_t amount = 1000 + i % 977;
        const char* insertLine =
            "INSERT INTO journal_lines (journal_id, line_no, account_code, debit_kobo, credit_kobo) "
            "VALUES (?, ?, ?, ?, ?)";
        // Debit and credit carry the same amount, so each journal balances: i = 7 debits 1100 and
        // credits 3000 with 1,007.
        engine.db->prepare(insertLine).bindAll(id, 1, debits[i % 5], amount, 0).run();
        engine.db->prepare(insertLine).bindAll(id, 2, credits[i % 8], 0, amount).run();
        if (i % 400 == 0) {  // a rarely used account: 250 lines
          engine.db->prepare(insertLine).bindAll(id, 3, "1020", amount, 0).run();
          engine.db->prepare(insertLine).bindAll(id, 4, "1000", 0, amount).run();
        }
      }
    });
  }
};

LedgerBench& ledgerFixture() {
  // Built on first use and shared by the benchmarks below, which only read from it.
  static LedgerBench bench;
  return bench;
}

void BM_TrialBalance(benchmark::State& state) {
  LedgerBench& b = ledgerFixture();
  for (auto _ : state) benchmark::DoNotOptimize(b.ledger.trialBalance());
}
BENCHMARK(BM_TrialBalance)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The lines of one account: a busy one (one journal in five), one on one
// journal in eight (12,500 lines) and a rare one (250 lines).
void BM_AccountLines(benchmark::State& state, const char* code) {
  LedgerBench& b = ledgerFixture();
  for (auto _ : state) benchmark::DoNotOptimize(b.ledger.accountLines(code));
}
BENCHMARK_CAPTURE(BM_AccountLines, busy, "1000")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_AccountLines, rare, "1020")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_AccountLines, eighth, "4900")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
