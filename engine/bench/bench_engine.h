#pragma once

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cstdio>

#include "clock/clock.h"
#include "core/json.h"
#include "db/engine_database.h"
#include "events/event_rows.h"
#include "events/event_store.h"
#include "projections/projection_runner.h"

namespace morvanta::bench {

// A clock that stands at one instant, in step with the cloud.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Instant at) : at_(at) {}
  Instant deviceNow() const override { return at_; }
  Duration offset() const override { return Duration{0}; }

 private:
  Instant at_;
};

// An encrypted engine database in a folder of its own, with one projector (or
// none), its runner and an event store signing as `deviceId`; removed with the
// object.
struct BenchEngine {
  std::filesystem::path dir;
  SystemClock clock;
  std::unique_ptr<EngineDatabase> db;
  std::unique_ptr<ProjectionRunner> runner;
  std::unique_ptr<EventStore> store;

  BenchEngine(const std::string& deviceId, std::unique_ptr<Projector> projector)
      : BenchEngine(deviceId, one(std::move(projector))) {}
  BenchEngine(const std::string& deviceId, std::vector<std::unique_ptr<Projector>> projectors) {
    dir = std::filesystem::temp_directory_path() / ("morvanta-bench-" + deviceId + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = EngineDatabase::open(dir / "morvanta.db", Bytes(32, 3));
    runner = std::make_unique<ProjectionRunner>(*db, std::move(projectors), [this] { return clock.correctedNow(); });
    runner->rebuild();
    store = std::make_unique<EventStore>(
        *db, DeviceContext{"TEN", "FAC", deviceId, SigningKey::fromSeed(deviceId, Bytes(32, 6))}, clock, *runner);
  }
  ~BenchEngine() {
    store.reset();
    runner.reset();
    db.reset();
    std::filesystem::remove_all(dir);
  }
  BenchEngine(const BenchEngine&) = delete;
  static std::vector<std::unique_ptr<Projector>> one(std::unique_ptr<Projector> projector) {
    std::vector<std::unique_ptr<Projector>> projectors;
    if (projector) projectors.push_back(std::move(projector));
    return projectors;
  }
  BenchEngine& operator=(const BenchEngine&) = delete;
};

// Writes an event of another device straight into the log, unsigned (a
// rebuild reads it back without checking), with the sequence `seq` and the
// time of record `second` seconds into the year (months of 28 days keep a
// long log in text order).
inline void logEvent(EngineDatabase& db, std::int64_t seq, const std::string& type, const std::string& aggregateType,
                     const std::string& aggregateId, const Json& payload, std::int64_t second,
                     const std::string& actor = "U-STAFF") {
  char at[32];
  const std::int64_t day = second / 86400;
  std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:%02d.000Z", static_cast<int>(1 + day / 28),
                static_cast<int>(1 + day % 28), static_cast<int>(second / 3600 % 24), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60));
  EventRow r;
  r.eventId = "EV-" + std::to_string(1000000000 + seq);
  r.tenantId = "TEN";
  r.facilityId = "FAC";
  r.deviceId = "DEV-OTHER";
  r.deviceSeq = seq;
  r.eventType = type;
  r.schemaVersion = 1;
  r.aggregateType = aggregateType;
  r.aggregateId = aggregateId;
  r.payload = dumpJson(payload);
  r.blobRefs = "[]";
  r.actorUserId = actor;
  r.actorRole = "staff";
  r.deviceTime = at;
  r.deviceTimeCorrected = at;
  r.serverTime = std::string(at);
  r.idempotencyKey = r.eventId;
  r.signature = "c2lnbmF0dXJl";
  r.originTier = "cloud";
  EventStoreRows::insert(db, r);
}

// Rebuilds every projector of `engine` from its log once per iteration and
// reports the rate over the `logEvents` events the log holds.
inline void rebuildEachIteration(benchmark::State& state, BenchEngine& engine, std::int64_t logEvents) {
  for (auto _ : state) {
    engine.db->exec("DELETE FROM projection_cursors");
    benchmark::DoNotOptimize(engine.runner->rebuild());
  }
  state.counters["log_events"] = static_cast<double>(logEvents);
  state.counters["events_per_second"] = benchmark::Counter(
      static_cast<double>(logEvents) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The least a rebuild of `engine` must write: `tables` as one rebuild leaves
// them, copied aside once, then at each iteration emptied as a reset empties
// them and filled again from the copies in one statement each, with every
// index kept, and committed, on the page cache a rebuild runs on. No event
// is read and no row is worked out; the rate is over the `logEvents` events
// the real rebuild folds.
inline void writesFloorEachIteration(benchmark::State& state, BenchEngine& engine,
                                     const std::vector<std::string>& tables, std::int64_t logEvents) {
  EngineDatabase& db = *engine.db;
  db.exec("DELETE FROM projection_cursors");
  engine.runner->rebuild();
  for (const std::string& table : tables) {
    db.exec("DROP TABLE IF EXISTS copy_" + table + "; CREATE TABLE copy_" + table + " AS SELECT * FROM " + table);
  }
  std::int64_t rows = 0;
  for (auto _ : state) {
    RebuildPageCache raised(db);  // as a rebuild runs
    db.transaction([&] {
      for (const std::string& table : tables) db.exec("DELETE FROM " + table);
      for (const std::string& table : tables) {
        db.exec("INSERT INTO " + table + " SELECT * FROM copy_" + table);
        rows += db.changes();
      }
    });
  }
  for (const std::string& table : tables) db.exec("DROP TABLE copy_" + table);
  state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  state.counters["events_per_second"] = benchmark::Counter(
      static_cast<double>(logEvents) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What any rebuild of `engine` pays before a handler runs: the runner's own
// walk of the whole log, each event read and made an envelope, folded by a
// projector that does nothing.
inline void walkFloorEachIteration(benchmark::State& state, BenchEngine& engine, std::int64_t logEvents) {
  struct Nothing final : Projector {
    std::string name() const override { return "bench-walk-floor"; }
    int version() const override { return 1; }
    void reset(EngineDatabase&) override {}
    void apply(EngineDatabase&, const EventEnvelope&) override {}
    bool reappliesOnTimeOfRecord() const override { return false; }
  };
  ProjectionRunner walk(*engine.db, BenchEngine::one(std::make_unique<Nothing>()),
                        [&engine] { return engine.clock.correctedNow(); });
  for (auto _ : state) {
    engine.db->exec("DELETE FROM projection_cursors WHERE projector = 'bench-walk-floor'");
    benchmark::DoNotOptimize(walk.rebuild());
  }
  engine.db->exec("DELETE FROM projection_cursors WHERE projector = 'bench-walk-floor'");
  state.counters["events_per_second"] = benchmark::Counter(
      static_cast<double>(logEvents) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A rebuild benchmark's engine and the events its log holds.
struct FloorFixture {
  BenchEngine* engine;
  std::int64_t logEvents;
};

// Registers `<rebuild>WritesFloor` and `<rebuild>WalkFloor` beside a rebuild
// benchmark, each run as a rebuild is: one iteration, three times. They
// measure the least that rebuild must write (`tables`) and read; `fixture`
// is called only when they run.
inline bool registerRebuildFloors(const std::string& rebuild, benchmark::TimeUnit unit,
                                  std::vector<std::string> tables, std::function<FloorFixture()> fixture) {
  benchmark::RegisterBenchmark((rebuild + "WritesFloor").c_str(),
                               [tables = std::move(tables), fixture](benchmark::State& state) {
                                 const FloorFixture f = fixture();
                                 writesFloorEachIteration(state, *f.engine, tables, f.logEvents);
                               })
      ->Unit(unit)
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark((rebuild + "WalkFloor").c_str(),
                               [fixture](benchmark::State& state) {
                                 const FloorFixture f = fixture();
                                 walkFloorEachIteration(state, *f.engine, f.logEvents);
                               })
      ->Unit(unit)
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true);
  return true;
}

// Pages the connection read from the file (each one decrypted and checked)
// and wrote since the last call, and the bytes its page cache holds now.
struct PageCounts {
  std::int64_t read = 0;
  std::int64_t written = 0;
  std::int64_t cacheBytes = 0;
};
inline PageCounts takePageCounts(Database& db) {
  PageCounts counts;
  int current = 0, highest = 0;
  sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1);
  counts.read = current;
  sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_WRITE, &current, &highest, 1);
  counts.written = current;
  sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
  counts.cacheBytes = current;
  return counts;
}

// Runs `lookUp` once per iteration and reports the pages it read and wrote
// per iteration and what the page cache then holds; with `defaultCache`,
// under SQLite's default page cache of 2 MiB rather than the engine's.
template <class F>
void pagedLookUp(benchmark::State& state, Database& db, bool defaultCache, F&& lookUp) {
  std::int64_t engineCache = 0;
  {
    Statement size = db.prepareOnce("PRAGMA cache_size");
    size.step();
    engineCache = size.int64(0);
  }
  if (defaultCache) db.exec("PRAGMA cache_size = -2000");
  takePageCounts(db);
  for (auto _ : state) lookUp();
  const PageCounts counts = takePageCounts(db);
  if (defaultCache) db.exec("PRAGMA cache_size = " + std::to_string(engineCache));
  state.counters["pages_read"] =
      benchmark::Counter(static_cast<double>(counts.read), benchmark::Counter::kAvgIterations);
  state.counters["pages_written"] =
      benchmark::Counter(static_cast<double>(counts.written), benchmark::Counter::kAvgIterations);
  state.counters["cache_MiB"] = static_cast<double>(counts.cacheBytes) / (1024.0 * 1024.0);
}

// Patients "P-0"… of one name and hospital numbers from "MVH/26/100000", and
// staff "U-0"… named "Dr Staff <n>": what the read benchmarks' items name.
inline void insertPlainPatientsAndStaff(EngineDatabase& db, int patients, int staff) {
  Statement patient = db.prepare(
      "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
      "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
      "VALUES (?, ?, 'Okafor', 'Ada', 'okafor', 'okafor ada', '1990-01-01', 'female', '', '', 'active', 'D', "
      "'2026-01-01T08:00:00.000Z', '2026-01-01T08:00:00.000Z')");
  for (int i = 0; i < patients; ++i) {
    patient.bindAll("P-" + std::to_string(i), "MVH/26/" + std::to_string(100000 + i)).run();
    patient.reset();
  }
  for (int i = 0; i < staff; ++i) {
    db.prepare(
          "INSERT INTO staff_users (user_id, name, email, status, facility_ids, role_ids, updated_at) "
          "VALUES (?, ?, ?, 'active', '[]', '[]', '')")
        .bindAll("U-" + std::to_string(i), "Dr Staff " + std::to_string(i), "u" + std::to_string(i) + "@x.org")
        .run();
  }
}

}  // namespace morvanta::bench
