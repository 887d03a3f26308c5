#pragma once

// A device with every projector over a real file, and another device whose
// signed events it receives from the cloud at the times they were written.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/json.h"
#include "engine_fixture.h"
#include "host/engine_projectors.h"
#include "replay_kit.h"

namespace morvanta::test {

struct ReceivingDevice {
  explicit ReceivingDevice(const std::string& deviceId = "DEV-A-123456") : engine(engineProjectors(), deviceId) {
    engine.runner->rebuild();
  }

  // The event as the other device writes it at `at` (its corrected time).
  EventEnvelope sign(NewEvent e, const std::string& at, const Actor& actor = Actor{"U-NURSE", "nurse"}) {
    author.clock.set(parseTime(at));
    return author.store->append({std::move(e)}, actor).front();
  }
  // One on the aggregate its type names ("queue.called" on "queue").
  EventEnvelope event(const std::string& type, const std::string& aggregateId, Json payload, const std::string& at,
                      const Actor& actor = Actor{"U-NURSE", "nurse"}) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = type.substr(0, type.find('.'));
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    return sign(std::move(e), at, actor);
  }
  // The same event as the cloud returns it, stamped with a server time.
  static EventEnvelope stamped(const EventEnvelope& e, const std::string& serverTime) {
    Json j = e.toJson();
    j["server_time"] = serverTime;
    return EventEnvelope::fromJson(j);
  }
  // Each event stamped `after` its own corrected time, as the cloud returns a
  // batch that reached it later.
  static std::vector<EventEnvelope> stampedLater(const std::vector<EventEnvelope>& events,
                                                 std::chrono::milliseconds after) {
    std::vector<EventEnvelope> out;
    out.reserve(events.size());
    for (const auto& e : events) out.push_back(stamped(e, formatTime(parseTime(e.deviceTimeCorrected()) + after)));
    return out;
  }
  void receive(const std::vector<EventEnvelope>& events) {
    ReceiveOutcome outcome = engine.store->receive(events, false, "cloud");
    EXPECT_TRUE(outcome.refusals.empty());
  }
  std::string dump(const std::vector<std::string>& tables) { return dumpTables(*engine.db, tables); }
  ReplayDevice replay(std::vector<std::string> projectors) {
    return {*engine.db, *engine.runner, *engine.store, std::move(projectors)};
  }

  EngineFixture engine;
  EngineFixture author{{}, "DEV-B-654321"};
};

}  // namespace morvanta::test
