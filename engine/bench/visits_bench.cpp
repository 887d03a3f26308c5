// A rebuild of the visit tables from a log of 100,000 visits, each opened,
// queued, called, seen and completed (a third triaged, a quarter booked as an
// appointment and arrived), with a recall on every 50th. The events are
// written straight into the log.
#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "visits/visit_projector.h"

namespace morvanta::bench {
namespace {

struct VisitsBench {
  BenchEngine engine;
  std::int64_t events = 0;

  void add(const std::string& type, const std::string& aggregateId, const Json& payload, int second) {
    logEvent(*engine.db, ++events, type, type.substr(0, type.find('.')), aggregateId, payload, second, "U-NURSE");
  }

  explicit VisitsBench(int visits) : engine("BENCH-VISITS-" + std::to_string(visits), std::make_unique<VisitProjector>()) {
    engine.db->transaction([&] {
      for (int i = 0; i < visits; ++i) {
        const std::string v = "V-" + std::to_string(i), e = "E-" + std::to_string(i);
        const std::string patient = "P-" + std::to_string(i % 20000);
        const int t = i * 60;  // a visit a minute, the day's queue moving through
        add("visit.opened", v, {{"visit_id", v}, {"patient_id", patient}, {"type", "outpatient"},
                                {"department_code", "OPD"}, {"opened_at_device", "DEV-OTHER"}}, t);
        add("queue.entered", e, {{"entry_id", e}, {"visit_id", v}, {"patient_id", patient},
                                 {"ticket_number", "MVH-T-" + std::to_string(100000 + i)}, {"department_code", "OPD"},
                                 {"priority", "standard"}}, t + 1);
        if (i % 3 == 0) {
          add("visit.triaged", v, {{"visit_id", v}, {"category", i % 9 == 0 ? "urgent" : "standard"},
                                   {"vitals", {{"pulse", 80}, {"temperature_c", 368}}}}, t + 5);
        }
        add("queue.called", e, {{"entry_id", e}, {"room", "Room 1"}}, t + 20);
        add("queue.in_room", e, {{"entry_id", e}}, t + 25);
        add("queue.done", e, {{"entry_id", e}}, t + 40);
        add("visit.completed", v, {{"visit_id", v}, {"outcome", "completed"}}, t + 45);
        if (i % 4 == 0) {
          const std::string a = "A-" + std::to_string(i);
          add("appointment.booked", a, {{"appointment_id", a}, {"patient_id", patient}, {"starts_at", "2026-06-01T09:00:00.000Z"},
                                        {"type", "Review"}}, t + 50);
          add("appointment.arrived", a, {{"appointment_id", a}, {"visit_id", v}}, t + 55);
        }
        if (i % 50 == 0) {
          add("visit.recall_set", v, {{"visit_id", v}, {"patient_id", patient}, {"recall_on", "2026-07-01"},
                                      {"reason", "Review"}}, t + 50);
        }
      }
    });
  }
};

void rebuildVisits(benchmark::State& state, VisitsBench& b) {
  rebuildEachIteration(state, b.engine, b.events);
  Statement s = b.engine.db->prepareOnce("SELECT COUNT(*) FROM queue_entries WHERE status = 'done'");
  s.step();
  state.counters["entries_done"] = static_cast<double>(s.int64(0));
}

VisitsBench& visits100k() {
  static VisitsBench b(100000);
  return b;
}

void BM_RebuildVisits100k(benchmark::State& state) { rebuildVisits(state, visits100k()); }
BENCHMARK(BM_RebuildVisits100k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The least the same rebuild must write (its tables filled from copies,
// indexes kept) and read (the log's walk, no handler run).
[[maybe_unused]] const bool kVisitsFloors = registerRebuildFloors(
    "BM_RebuildVisits100k", benchmark::kSecond,
    {"visits", "queue_entries", "appointments", "recalls", "vitals"},
    [] { return FloorFixture{&visits100k().engine, visits100k().events}; });

// The same log at a tenth of the size, for quick comparisons.
void BM_RebuildVisits10k(benchmark::State& state) {
  static VisitsBench b(10000);
  rebuildVisits(state, b);
}
BENCHMARK(BM_RebuildVisits10k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
