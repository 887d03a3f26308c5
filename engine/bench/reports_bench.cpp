// The reports' read of one event type over a period by time of record: a
// month of 30,000 over a log of 1,000,000 events (an on-demand run) and one
// day of 1,000, which the daily brief reads at every dashboard reload. Half
// the events carry a server time, so the time of record is sometimes the
// server's and sometimes the device's.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_engine.h"
#include "bench_event_rows.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "reports/report_engine.h"

namespace morvanta::bench {
namespace {

constexpr int kReportLogEvents = 1000000;
constexpr int kReportEventsADay = 3334;  // 1,000 of them visits opened
const Instant kReportNow = parseTime("2026-11-01T12:00:00Z");

struct ReportBench {
  BenchEngine engine{"BENCH-REPORTS", nullptr};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-REPORTS", "MVH", [] { return kReportNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kReportNow; }};
  BillingService billing{*engine.db,      *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kReportNow; }, "BENCH-REPORTS"};
  ReportEngine reports{*engine.db, *engine.store, billing, ledger, controlPlane, [] { return kReportNow; },
                       "BENCH-REPORTS", [] { return Duration{0}; }};

  // 3,334 events a day from 1 January, 24 seconds apart from midnight UTC, so
  // every one falls on the same local day at UTC+1: in each day's first
  // 3,000 every third is a visit opened, the rest are other kinds.
  void fill() {
    static const char* const kOthers[] = {"queue.entered", "queue.called", "billing.charge_raised",
                                          "clinical.note_written"};
    const std::chrono::sys_days first = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
    std::vector<EventRow> batch;
    for (int i = 0; i < kReportLogEvents; ++i) {
      const int day = i / kReportEventsADay, j = i % kReportEventsADay;
      const bool visit = j < 3000 && j % 3 == 0;
      const Instant at = Instant(first + std::chrono::days(day)) + std::chrono::seconds(24 * j);
      const std::string visitId = "V-" + std::to_string(i);
      EventRow r = loggedEventRow(i, visit ? "visit.opened" : kOthers[i % 4], "visit", visitId,
                                  Json{{"visit_id", visitId},
                                       {"patient_id", "P-" + std::to_string(100000 + i % 50000)},
                                       {"type", "outpatient"},
                                       {"department_code", "GOPD"}},
                                  at);
      batch.push_back(std::move(r));
      if (batch.size() == 10000) {
        EventStoreRows::insertAll(*engine.db, batch);
        batch.clear();
      }
    }
    EventStoreRows::insertAll(*engine.db, batch);
  }
};

ReportBench& reportBench() {
  static ReportBench b;
  static const bool filled = [] {
    b.engine.db->transaction([] { b.fill(); });
    return true;
  }();
  (void)filled;
  return b;
}

void eventsOfTypeEachIteration(benchmark::State& state, const ReportQuery& query) {
  ReportBench& b = reportBench();
  std::size_t events = 0;
  for (auto _ : state) {
    const std::vector<EventEnvelope> read = b.reports.eventsOfType("visit.opened", query);
    events = read.size();
    benchmark::DoNotOptimize(read.data());
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["log_events"] = kReportLogEvents;
}

void BM_ReportEventsOfTypeMonthOver1M(benchmark::State& state) {
  eventsOfTypeEachIteration(state, ReportQuery{"2026-04-01", "2026-04-30"});
}
BENCHMARK(BM_ReportEventsOfTypeMonthOver1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReportEventsOfTypeDayOver1M(benchmark::State& state) {
  eventsOfTypeEachIteration(state, ReportQuery{"2026-04-15", "2026-04-15"});
}
BENCHMARK(BM_ReportEventsOfTypeDayOver1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
