// Appending to and rebuilding from a log that already holds 100,000 events,
// beside the floor: the same signatures and bare inserts of the same rows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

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

// The pages each transaction wrote to the file and read from it past the
// page cache, on average.
void countPages(benchmark::State& state, Database& db) {
  const bench::PageCounts counts = bench::takePageCounts(db);
  state.counters["pages_written"] =
      benchmark::Counter(static_cast<double>(counts.written), benchmark::Counter::kAvgIterations);
  state.counters["pages_read"] = benchmark::Counter(static_cast<double>(counts.read), benchmark::Counter::kAvgIterations);
}

void appendBatch(Engine& e, int perTransaction) {
  std::vector<NewEvent> requests;
  for (int i = 0; i < perTransaction; ++i) requests.push_back(sampleEvent(e.next++));
  benchmark::DoNotOptimize(e.store->append(requests, Actor{"U-1", "clerk"}));
}

void appendBench(benchmark::State& state, int perTransaction) {
  Engine& e = engine();
  bench::takePageCounts(*e.db);
  for (auto _ : state) appendBatch(e, perTransaction);
  countPages(state, *e.db);
  state.SetItemsProcessed(state.iterations() * perTransaction);
}

// The floor: what an append cannot do without, the signature and the insert.
// Its rows all name one record unless `spread`, when they name the records
// the appends name, so that the index by record takes them at as many places.
class FloorWriter {
 public:
  // Rows as the store would write them, with fresh ids and sequences.
  explicit FloorWriter(Engine& e) : e_(e), key_(e.store->device().key) {
    std::vector<EventEnvelope> sample = e.store->byAggregate("patient", "P-1");
    row_ = EventStoreRows::toRow(sample.front());
    message_ = CanonicalJson::encode(sample.front().signedBody());
  }
  void batch(int perTransaction, bool spread) {
    static const std::string sql = std::string("INSERT INTO floor_events (") + EventStoreRows::kColumns +
                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    e_.db->transaction([&] {
      for (int i = 0; i < perTransaction; ++i) {
        ++seq_;
        row_.eventId = "FLOOR-" + std::to_string(seq_);
        row_.idempotencyKey = row_.eventId;
        row_.deviceSeq = seq_;
        if (spread) row_.aggregateId = "P-" + std::to_string(seq_ % 5000);
        row_.signature = B64::encode(key_.signBytes(message_));
        e_.db->prepare(sql)
            .bindAll(row_.eventId, row_.tenantId, row_.facilityId, row_.deviceId, row_.deviceSeq, row_.eventType,
                     row_.schemaVersion, row_.aggregateType, row_.aggregateId, row_.payload, row_.blobRefs,
                     row_.causationId, row_.correlationId, row_.actorUserId, row_.actorRole, row_.deviceTime,
                     row_.deviceTimeCorrected, row_.serverTime, row_.idempotencyKey, row_.signature, row_.originTier)
            .run();
      }
    });
  }

 private:
  Engine& e_;
  const SigningKey& key_;
  EventRow row_;
  Bytes message_;
  static inline std::int64_t seq_ = 0;  // ids stay unique across the library's repeated runs
};

void floorBench(benchmark::State& state, int perTransaction, bool spread = false) {
  Engine& e = engine();
  FloorWriter floor(e);
  bench::takePageCounts(*e.db);
  for (auto _ : state) floor.batch(perTransaction, spread);
  countPages(state, *e.db);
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

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// An append batch and a floor batch in turn, each timed on this thread's
// processor clock: the ratio of their rates, which the benchmarks above give
// only from runs seconds apart, while the machine's speed drifts between them.
void BM_AppendOverFloorBatchOf100(benchmark::State& state) {
  Engine& e = engine();
  FloorWriter floor(e);
  double appending = 0, flooring = 0;
  for (auto _ : state) {
    const double start = threadSeconds();
    appendBatch(e, 100);
    const double middle = threadSeconds();
    floor.batch(100, false);
    appending += middle - start;
    flooring += threadSeconds() - middle;
  }
  state.counters["append_ms"] = appending * 1e3 / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = flooring * 1e3 / static_cast<double>(state.iterations());
  state.counters["ratio"] = appending > 0 ? flooring / appending : 0;
}
BENCHMARK(BM_AppendOverFloorBatchOf100)->MinTime(4.0);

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
