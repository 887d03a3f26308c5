// A rebuild of the finance tables from a log of 200,000 finance events:
// 25,000 rounds, each an expense raised, approved and paid, another raised
// and withdrawn, a petty-cash spend, a retirement and a float issued. The
// events are written straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "finance/finance_projector.h"

namespace morvanta::bench {
namespace {

constexpr int kFinanceRounds = 25000;  // 8 events each

// Constructing this fills the whole log, with FinanceProjector as the one projector handed to the
// engine. The constructor only writes events; the finance tables are worked out from them later,
// by the rebuild.
struct FinanceBench {
  BenchEngine engine{"BENCH-FINANCE", std::make_unique<FinanceProjector>()};
  // The last sequence number given out. Numbering starts at 1 and has no gaps, so this is also the
  // event count, 200,000 once the constructor ends, and it is passed on as such to the rebuild and
  // its floors.
  std::int64_t seq = 0;

  void add(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
           const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, type, aggregateType, aggregateId, payload, second, "U-FIN");
  }

  FinanceBench() {
    const Json receipt = Json::array({{{"blob", std::string(64, 'a')}, {"media_type", "image/jpeg"},
                                       {"title", "Receipt"}}});
    // One transaction around all the rounds, so that the log is committed once and not 200,000
    // times.
    engine.db->transaction([&] {
      for (int i = 0; i < kFinanceRounds; ++i) {
        // Rounds start ten seconds apart and use offsets 0 to 7, so times rise with the sequence
        // and rounds never overlap: round 0 ends at second 7 and round 1 starts at 10.
        const std::int64_t t = std::int64_t{i} * 10;
        const std::string n = std::to_string(i), expense = "RQ-" + n, dropped = "RQ-W-" + n;
        add("request.raised", "request", expense,
            {{"request_id", expense}, {"request_type", "expense"}, {"amount_kobo", 2500000}, {"title", "Diesel"},
             {"detail", "Generator, 50 litres"}, {"account_code", "5300"}, {"payee", "Filling station"},
             {"attachments", receipt}, {"level", 1}, {"level_role_id", "R-ADMIN"}, {"requested_by", "U-FIN"}},
            t);
        add("request.decided", "request", expense,
            {{"request_id", expense}, {"decision", "approved"}, {"level", 1}, {"decided_by", "U-ADMIN"}}, t + 1);
        add("expense.paid", "request", expense,
            {{"request_id", expense}, {"amount_kobo", 2500000}, {"account_code", "5300"}, {"method", "cash"},
             {"paid_by", "U-FIN"}, {"paid_on", "2026-04-01"}},
            t + 2);
        // This request leaves out the type, detail, attachments and level fields that the first
        // one has, so the projector meets both the full and the short payload.
        add("request.raised", "request", dropped,
            {{"request_id", dropped}, {"amount_kobo", 90000}, {"title", "Printer ink"}, {"account_code", "5590"},
             {"payee", "Stationers"}, {"requested_by", "U-FIN"}},
            t + 3);
        add("request.withdrawn", "request", dropped,
            {{"request_id", dropped}, {"withdrawn_by", "U-FIN"}, {"reason", "Bought with petty cash"}}, t + 4);
        // Petty-cash events all name the one aggregate PC, which gathers three per round, 75,000
        // in all, while a request has two or three of its own.
        add("pettycash.spent", "petty_cash", "PC",
            {{"spend_id", "SP-" + n}, {"amount_kobo", 90000}, {"account_code", "5590"}, {"payee", "Stationers"},
             {"description", "Printer ink"}, {"spent_on", "2026-04-01"}, {"attachments", receipt},
             {"recorded_by", "U-CUST"}},
            t + 5);
        // Retires the spend written just before it. The figures agree with each other: a float of
        // 1,000,000 less the 90,000 spent is 910,000 expected, and 905,000 counted leaves a
        // variance of -5,000.
        add("pettycash.retired", "petty_cash", "PC",
            {{"retirement_id", "RT-" + n}, {"spend_ids", Json::array({"SP-" + n})}, {"expected_kobo", 910000},
             {"counted_kobo", 905000}, {"variance_kobo", -5000}, {"retired_by", "U-CUST"}},
            t + 6);
        add("pettycash.float_issued", "petty_cash", "PC",
            {{"issue_id", "FL-" + n}, {"custodian_user_id", "U-CUST"}, {"amount_kobo", 1000000},
             {"source", "cash"}, {"issued_by", "U-FIN"}},
            t + 7);
      }
    });
  }
};

// The log is built on first use and then shared by the repetitions and the floors, so it is filled
// only once.
FinanceBench& financeRebuildBench() {
  static FinanceBench b;
  return b;
}

void BM_RebuildFinance200k(benchmark::State& state) {
  FinanceBench& b = financeRebuildBench();
  rebuildEachIteration(state, b.engine, b.seq);
}
// Each repetition is a single full rebuild, and only the summary over the three is printed.
BENCHMARK(BM_RebuildFinance200k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kFinanceFloors = registerRebuildFloors(
    "BM_RebuildFinance200k", benchmark::kSecond,
    {"finance_requests", "request_decisions", "request_payments", "petty_cash_issues", "petty_cash_spends",
     "petty_cash_retirements"},
    [] { return FloorFixture{&financeRebuildBench().engine, financeRebuildBench().seq}; });

}  // namespace
}  // namespace morvanta::bench
