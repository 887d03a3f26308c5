#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/engine_database.h"
#include "events/event_store.h"
#include "projections/projection_runner.h"
#include "temp_dir.h"
#include "test_clock.h"

namespace morvanta::test {

// What a recording projector saw, shared by all projectors of one test.
struct ProjectionLog {
  struct Call {
    std::string projector;
    std::string eventId;
    std::int64_t schemaVersion;
    Json payload;
    std::int64_t eventsStored;  // rows in `events` when the call was made
  };
  std::vector<Call> calls;
  std::vector<std::string> resets;
};

// Records every call and keeps one row per event in a table of its own, so
// that a rebuild, a replay and a rollback all show in the database.
class RecordingProjector : public Projector {
 public:
  RecordingProjector(std::string name, int version, bool reapplies, ProjectionLog& log)
      : name_(std::move(name)), version_(version), reapplies_(reapplies), log_(log) {}

  std::string name() const override { return name_; }
  int version() const override { return version_; }
  bool reappliesOnTimeOfRecord() const override { return reapplies_; }

  void reset(EngineDatabase& db) override {
    log_.resets.push_back(name_);
    db.exec("CREATE TABLE IF NOT EXISTS seen_" + name_ + " (event_id TEXT PRIMARY KEY)");
    db.exec("DELETE FROM seen_" + name_);
  }

  void apply(EngineDatabase& db, const EventEnvelope& e) override {
    if (e.eventType() == failOn) throw std::runtime_error("projector " + name_ + " refuses " + failOn);
    Statement count = db.prepare("SELECT COUNT(*) FROM events");
    count.step();
    log_.calls.push_back({name_, e.eventId(), e.schemaVersion(), e.payload(), count.int64(0)});
    db.prepare("INSERT OR REPLACE INTO seen_" + name_ + " (event_id) VALUES (?)").bind(1, e.eventId()).run();
  }

  std::vector<std::string> sharesRowsWith() const override { return sharing; }

  std::string failOn;  // an event type this projector throws on
  std::vector<std::string> sharing;

 private:
  std::string name_;
  int version_;
  bool reapplies_;
  ProjectionLog& log_;
};

inline NewEvent newEvent(std::string type, std::string aggregateId, Json payload = Json::object()) {
  NewEvent e;
  e.eventType = std::move(type);
  e.aggregateType = "patient";
  e.aggregateId = std::move(aggregateId);
  e.payload = std::move(payload);
  return e;
}

inline DeviceContext deviceContext(const std::string& deviceId) {
  return DeviceContext{"TEN-1", "FAC-1", deviceId, SigningKey::fromSeed(deviceId, Bytes(32, 7))};
}

// An encrypted database in a temporary folder with a runner and a store.
class EngineFixture {
 public:
  explicit EngineFixture(std::vector<std::unique_ptr<Projector>> projectors = {}, std::string deviceId = "DEV-A")
      : db(EngineDatabase::open(dir / "morvanta.db", key)),
        runner(std::make_unique<ProjectionRunner>(*db, std::move(projectors), [this] { return clock.correctedNow(); })),
        store(std::make_unique<EventStore>(*db, deviceContext(deviceId), clock, *runner)) {}

  std::int64_t scalar(const std::string& sql) {
    Statement s = db->prepareOnce(sql);
    s.step();
    return s.int64(0);
  }

  TempDir dir;
  Bytes key = Bytes(32, 0x42);
  ManualClock clock;
  std::unique_ptr<EngineDatabase> db;
  std::unique_ptr<ProjectionRunner> runner;
  std::unique_ptr<EventStore> store;
};

}  // namespace morvanta::test
