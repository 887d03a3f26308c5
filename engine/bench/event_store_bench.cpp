// Appending to and rebuilding from a log that already holds 100,000 events,
// beside the floor: the same signatures and bare inserts of the same rows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "clock/clock.h"
#include "crypto/b64.h"
#include "crypto/canonical_json.h"
#include "db/engine_database.h"
#include "events/event_rows.h"
#include "events/event_store.h"
#include "projections/projection_runner.h"
#include "bench_engine.h"

namespace morvanta {
namespace {

constexpr int kEventStoreLogSize = 100000;

// Keeps one row per patient, as a typical projector does.
class CountingProjector : public Projector {
 public:
  std::string name() const override { return "bench_counts"; }
  int version() const override { return version_; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override {
    db.exec("CREATE TABLE IF NOT EXISTS bench_counts (aggregate_id TEXT PRIMARY KEY, n INTEGER NOT NULL)");
    db.exec("DELETE FROM bench_counts");
  }
  void apply(EngineDatabase& db, const EventEnvelope& e) override {
    db.prepare("INSERT INTO bench_counts (aggregate_id, n) VALUES (?, 1) ON CONFLICT (aggregate_id) DO UPDATE SET n = n + 1")
        .bind(1, e.aggregateId())
        .run();
  }
  int version_ = 1;
};

Json samplePayload(int i) {
  return {{"hospital_number", "ABC/2026/" + std::to_string(100000 + i)},
          {"surname", "Okafor"},
          {"first_name", "Chiamaka"},
          {"sex", "female"},
          {"date_of_birth", "1991-04-12"},
          {"phone", "+2348031234567"},
          {"address", "12 Adeola Odeku Street, Victoria Island, Lagos"},
          {"card_fee_kobo", 150000}};
}

NewEvent sampleEvent(int i) {
  NewEvent e;
  e.eventType = "patient.registered";
  e.aggregateType = "patient";
  e.aggregateId = "P-" + std::to_string(i % 5000);
  e.payload = samplePayload(i);
  return e;
}

struct Engine : bench::BenchEngine {
  CountingProjector* projector;
  int next = 0;

  explicit Engine(std::unique_ptr<CountingProjector> counting = std::make_unique<CountingProjector>())
      : BenchEngine("DEV-BENCH", std::move(counting)),
        projector(static_cast<CountingProjector*>(runner->projectors().front().get())) {
    for (int batch = 0; batch < kEventStoreLogSize / 1000; ++batch) {
      std::vector<NewEvent> requests;
      for (int i = 0; i < 1000; ++i) requests.push_back(sampleEvent(next++));
      store->append(requests, Actor{"U-1", "clerk"});
    }
    // The floor's table: the same columns, keys and indexes as events, which
    // any store of event rows must maintain.
    TableDef floor = *db->schema().table("events");
    floor.name = "floor_events";
    db->exec(floor.createStatement());
    for (const IndexDef* index : db->schema().indexes()) {
      if (index->table != "events") continue;
      IndexDef copy = *index;
      copy.name = "floor_" + copy.name;
      copy.table = floor.name;
      db->exec(copy.createStatement());
    }
  }
};

Engine& engine() {
  static Engine e;
  return e;
}

// The pages each transaction wrote to the file, on average.
void countPagesWritten(benchmark::State& state, Database& db) {
  state.counters["pages_written"] =
      benchmark::Counter(static_cast<double>(bench::takePageCounts(db).written), benchmark::Counter::kAvgIterations);
}

void appendBench(benchmark::State& state, int perTransaction) {
  Engine& e = engine();
  Actor actor{"U-1", "clerk"};
  bench::takePageCounts(*e.db);
  for (auto _ : state) {
    std::vector<NewEvent> requests;
    for (int i = 0; i < perTransaction; ++i) requests.push_back(sampleEvent(e.next++));
    benchmark::DoNotOptimize(e.store->append(requests, actor));
  }
  countPagesWritten(state, *e.db);
  state.SetItemsProcessed(state.iterations() * perTransaction);
}

// The floor: what an append cannot do without, the signature and the insert.
// Its rows all name one record unless `spread`, when they name the records
// the appends name, so that the index by record takes them at as many places.
void floorBench(benchmark::State& state, int perTransaction, bool spread = false) {
  Engine& e = engine();
  const SigningKey& key = e.store->device().key;
  // Rows as the store would write them, with fresh ids and sequences.
  std::vector<EventEnvelope> sample = e.store->byAggregate("patient", "P-1");
  EventRow row = EventStoreRows::toRow(sample.front());
  Bytes message = CanonicalJson::encode(sample.front().signedBody());
  static std::int64_t seq = 0;  // ids stay unique across the library's repeated runs
  const std::string sql = std::string("INSERT INTO floor_events (") + EventStoreRows::kColumns +
                          ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  bench::takePageCounts(*e.db);
  for (auto _ : state) {
    e.db->transaction([&] {
      for (int i = 0; i < perTransaction; ++i) {
        ++seq;
        row.eventId = "FLOOR-" + std::to_string(seq);
        row.idempotencyKey = row.eventId;
        row.deviceSeq = seq;
        if (spread) row.aggregateId = "P-" + std::to_string(seq % 5000);
        row.signature = B64::encode(key.signBytes(message));
        e.db->prepare(sql)
            .bindAll(row.eventId, row.tenantId, row.facilityId, row.deviceId, row.deviceSeq, row.eventType,
                     row.schemaVersion, row.aggregateType, row.aggregateId, row.payload, row.blobRefs,
                     row.causationId, row.correlationId, row.actorUserId, row.actorRole, row.deviceTime,
                     row.deviceTimeCorrected, row.serverTime, row.idempotencyKey, row.signature, row.originTier)
            .run();
      }
    });
  }
  countPagesWritten(state, *e.db);
  state.SetItemsProcessed(state.iterations() * perTransaction);
}

void BM_AppendOnePerTransaction(benchmark::State& state) { appendBench(state, 1); }
void BM_FloorOnePerTransaction(benchmark::State& state) { floorBench(state, 1); }
void BM_AppendBatchOf100(benchmark::State& state) { appendBench(state, 100); }
void BM_FloorBatchOf100(benchmark::State& state) { floorBench(state, 100); }
BENCHMARK(BM_AppendOnePerTransaction)->MinTime(2.0);
BENCHMARK(BM_FloorOnePerTransaction)->MinTime(2.0);
BENCHMARK(BM_AppendBatchOf100)->MinTime(2.0);
BENCHMARK(BM_FloorBatchOf100)->MinTime(2.0);
void BM_FloorBatchOf100SpreadRecords(benchmark::State& state) { floorBench(state, 100, true); }
BENCHMARK(BM_FloorBatchOf100SpreadRecords)->MinTime(2.0);

void BM_RebuildOneProjector(benchmark::State& state) {
  Engine& e = engine();
  std::int64_t events = e.store->count();
  for (auto _ : state) {
    ++e.projector->version_;
    benchmark::DoNotOptimize(e.runner->rebuild());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.SetItemsProcessed(state.iterations() * events);
  state.counters["log_events"] = static_cast<double>(events);
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_RebuildOneProjector)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace morvanta
