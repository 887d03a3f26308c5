// The money reports the daily brief runs at every dashboard reload, over
// 200,000 charges of 20,000 patients, 1,000 a day from 1 January: the
// outstanding balances with 500 and with 5,000 patients owing (the others'
// charges paid in full), a day's revenue and a month's. Rows are written
// straight into the tables.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_reports.h"
#include "billing/billing_projector.h"

namespace morvanta::bench {
namespace {

constexpr int kMoneyCharges = 200000;
constexpr int kMoneyPatients = 20000;
const Instant kMoneyNow = parseTime("2026-08-01T12:00:00Z");

struct MoneyReportBench : ReportRig {

  // Patients below `owing` leave their charges unpaid.
  explicit MoneyReportBench(int owing) : ReportRig("BENCH-MONEY", kMoneyNow) {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      static const char* const kModules[] = {"consultation", "laboratory", "pharmacy", "radiology", "ward"};
      for (int s = 0; s < 10; ++s) {
        db.prepare("INSERT INTO services (service_id, code, name, department, module, pay_before_service, active, "
                   "updated_at) VALUES (?, ?, 'Service', ?, ?, 0, 1, '')")
            .bindAll("SVC-" + std::to_string(s), "S" + std::to_string(s), s % 2 == 0 ? "GOPD" : "ANC", kModules[s % 5])
            .run();
      }
      const std::chrono::sys_days first = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
      for (int i = 0; i < kMoneyCharges; ++i) {
        const std::string id = "CH-" + std::to_string(1000000 + i);
        const int patientNo = i % kMoneyPatients;
        const std::string patient = "P-" + std::to_string(100000 + patientNo);
        const std::string at =
            formatTime(Instant(first + std::chrono::days(i / 1000)) + std::chrono::seconds(8 * 3600 + 30 * (i % 1000)));
        db.prepare("INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, "
                   "description, status, raised_by, raised_at, raised_event_id, updated_at) "
                   "VALUES (?, '', ?, ?, 50000, ?, 'Test', 'open', 'U', ?, ?, ?)")
            .bindAll(id, patient, "SVC-" + std::to_string(i % 10), 1 + i % 3, at, "EV-" + id, at)
            .run();
        if (patientNo >= owing) {
          const std::string receipt = "RC-" + std::to_string(i);
          db.prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, "
                     "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
                     "VALUES (?, ?, ?, 'cash', ?, 0, 'issued', 'U', ?, 'D', ?)")
              .bindAll(receipt, "MVH-R-" + std::to_string(i), patient, 50000 * (1 + i % 3), at, "EV-" + receipt)
              .run();
          db.prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, ?)")
              .bindAll(receipt, id, 50000 * (1 + i % 3))
              .run();
        }
        if (i % 5 == 0) {
          db.prepare("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, "
                     "applied_at, applied_event_id) VALUES (?, ?, 1000, 'Staff', ?, 'U', ?, ?)")
              .bindAll("DC-" + id, id, i % 10 == 0 ? "authorised" : "pending", at, "EV-DC-" + id)
              .run();
        }
      }
      // The rows were written past the projector: list what they leave owed.
      BillingProjector::weighEveryCharge(db);
    });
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
