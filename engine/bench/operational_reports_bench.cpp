// Visits by type over a month of 30,000 visits, each with its queue entry
// (an on-demand run), and over one day of 1,000 of them, which the daily
// brief reads at every dashboard reload; devices and sync with 2,000 events
// waiting to leave.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "reports/report_engine.h"
#include "visits/visit_report_lines.h"

namespace morvanta::bench {
namespace {

// Times whole report runs over a month of visits and a backlog of unsent events, all placed around
// one fixed moment. The fixture's constructor only wires the services together; the rows come from
// two fill methods, which the accessor runs once, in one transaction, on first use. Each benchmark
// then hands a report id and a period to a shared loop, so all of them read the same database and
// none of them pays for the fill in its timing.
constexpr int kOpsVisits = 30000;
constexpr int kOpsVisitsADay = 1000;
constexpr int kOpsPending = 2000;
// Every service's clock returns this moment, and the ages of events and peers are counted back
// from it, so the figures do not depend on the day the benchmark is run.
const Instant kOpsNow = parseTime("2026-04-01T12:00:00Z");

struct OperationalBench {
  BenchEngine engine{"BENCH-OPS", nullptr};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-OPS", "MVH", [] { return kOpsNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kOpsNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kOpsNow; }, "BENCH-OPS"};
  // Members are built in the order declared, and this one takes the database, store, billing,
  // ledger and control plane, so it has to come after them.
  ReportEngine reports{*engine.db, *engine.store, billing, ledger, controlPlane, [] { return kOpsNow; },
                       "BENCH-OPS", [] { return Duration{0}; }};

  // March: 1,000 visits a day from 07:00 UTC, 30 seconds apart, over five
  // types and three departments; each entered the queue as it opened and was
  // called between 0 and 59 minutes later, one in fifty left unseen.
  void fillVisits() {
    static const char* const kTypes[] = {"outpatient", "emergency", "antenatal", "follow_up", "procedure"};
    static const char* const kDepartments[] = {"GOPD", "ANC", "EMR"};
    const std::chrono::sys_days first = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1};
    Statement visit = engine.db->prepare(
        "INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, opened_at_device, "
        "opened_event_id, updated_at) VALUES (?, ?, ?, 'completed', ?, ?, 'BENCH-OPS', ?, ?)");
    Statement entry = engine.db->prepare(
        "INSERT INTO queue_entries (entry_id, visit_id, patient_id, ticket_number, department_code, priority, status, "
        "entered_at, entered_event_id, called_at, ended_event_id, updated_at) "
        "VALUES (?, ?, ?, 'T', ?, 'normal', ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kOpsVisits; ++i) {
      // The quotient picks the day and the remainder the time within it: i = 1234 falls on 2
      // March, 234 steps of 30 seconds after 07:00, at 08:57. The last visit of a day opens at
      // 15:19:30, so even one called 59 minutes later stays within its date.
      const Instant at = Instant(first + std::chrono::days(i / kOpsVisitsADay)) + std::chrono::hours(7) +
                         std::chrono::seconds(30 * (i % kOpsVisitsADay));
      const std::string id = "V-" + std::to_string(100000 + i), patient = "P-" + std::to_string(i % 9000);
      const std::string opened = formatTime(at), called = formatTime(at + std::chrono::minutes(i % 60));
      const char* department = kDepartments[i % 3];
      visit.bindAll(id, patient, kTypes[i % 5], department, opened, "EV-O" + id, opened).run();
      visit.reset();
      // 50 is a multiple of 5, so the entries that left all belong to outpatient visits: 20 a day
      // and 600 over the month.
      const bool left = i % 50 == 0;
      entry
          .bindAll("E-" + id, id, patient, department, left ? "left" : "done", opened, "EV-E" + id, called,
                   "EV-D" + id, called)
          .run();
      entry.reset();
    }
    // Has to follow the loop, since it works from the visits and queue entries already in the
    // tables.
    VisitReportLines::writeAll(*engine.db);  // as the visit projector keeps them
  }

  // 2,000 of this device's events waiting to leave, the oldest two days old.
  void fillOutbox() {
    std::vector<EventRow> batch;
    for (int i = 0; i < kOpsPending; ++i) {
      EventRow r;
      r.eventId = "EV-P" + std::to_string(100000 + i);
      r.tenantId = "TEN";
      r.facilityId = "FAC";
      r.deviceId = "BENCH-OPS";
      // Sequence numbers start at 1 and have no gaps, in step with the rising device times.
      r.deviceSeq = i + 1;
      r.eventType = "queue.entered";
      r.schemaVersion = 1;
      r.aggregateType = "queue_entry";
      r.aggregateId = "Q-" + std::to_string(i);
      r.payload = "{}";
      r.blobRefs = "[]";
      r.actorUserId = "U-STAFF";
      r.actorRole = "staff";
      // Two minutes apart and oldest first: i = 0 is 4,000 minutes back, at 17:20 on 29 March, and
      // the last is two minutes back.
      r.deviceTime = formatTime(kOpsNow - std::chrono::minutes(2 * (kOpsPending - i)));
      r.deviceTimeCorrected = r.deviceTime;
      r.idempotencyKey = r.eventId;
      r.signature = "c2lnbmF0dXJl";
      r.originTier = "device";
      batch.push_back(std::move(r));
    }
    // The events go in before the outbox rows that name them, and each outbox row takes its
    // event's device time as its creation time.
    EventStoreRows::insertAll(*engine.db, batch);
    Statement row = engine.db->prepare("INSERT INTO outbox (event_id, created_at) VALUES (?, ?)");
    for (const EventRow& r : batch) {
      row.bindAll(r.eventId, r.deviceTime).run();
      row.reset();
    }
    // Peers last seen from 0 to 42 hours ago, in steps of six hours, so that they differ in how
    // stale they are.
    for (int i = 0; i < 8; ++i) {
      engine.db
          ->prepare("INSERT INTO peers (device_id, role, hostname, status, last_seen_at) "
                    "VALUES (?, 'station', ?, 'approved', ?)")
          .bindAll("DEV-" + std::to_string(i), "desk-" + std::to_string(i),
                   formatTime(kOpsNow - std::chrono::hours(6 * i)))
          .run();
    }
  }
};

OperationalBench& operationalBench() {
  static OperationalBench b;
  // A static's initialiser runs once, so the fill happens on the first call and later calls get
  // the filled database. The lambda can use b without capturing it because b is static too.
  static const bool filled = [] {
    b.engine.db->transaction([] {
      b.fillVisits();
      b.fillOutbox();
    });
    return true;
  }();
  (void)filled;
  return b;
}

void runEachIteration(benchmark::State& state, std::string_view id, const ReportQuery& query) {
  // Fetched before the loop, so that a first call's fill stays out of the timing.
  OperationalBench& b = operationalBench();
  std::int64_t first = 0;
  for (auto _ : state) {
    const ReportResult r = b.reports.run(id, query);
    // Taking the front needs a report with at least one figure. The value becomes a counter, which
    // shows beside the timing that the report found its rows.
    first = r.figures.front().value;
    benchmark::DoNotOptimize(r.tables.data());
  }
  state.counters["first_figure"] = static_cast<double>(first);
}

void BM_VisitsByTypeMonthOf30000(benchmark::State& state) {
  // 30,000 visits at 1,000 a day end on 30 March, so the last day of this period is empty.
  runEachIteration(state, "visits-by-type", ReportQuery{"2026-03-01", "2026-03-31"});
}
BENCHMARK(BM_VisitsByTypeMonthOf30000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_VisitsByTypeDayOf1000(benchmark::State& state) {
  // Covers visits 14,000 to 14,999, a thirtieth of the rows the month's run covers.
  runEachIteration(state, "visits-by-type", ReportQuery{"2026-03-15", "2026-03-15"});
}
BENCHMARK(BM_VisitsByTypeDayOf1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DevicesAndSyncWith2000Pending(benchmark::State& state) {
  runEachIteration(state, "devices-and-sync", ReportQuery{});
}
BENCHMARK(BM_DevicesAndSyncWith2000Pending)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
