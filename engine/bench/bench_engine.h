#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "clock/clock.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "projections/projection_runner.h"

namespace morvanta::bench {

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

}  // namespace morvanta::bench
