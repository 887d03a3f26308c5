#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities/capability.h"
#include "clock/clock.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "sync/sync_results.h"

namespace morvanta::inline sync {

// This device's side of the LAN protocol: it serves other devices the events
// of its log that they may hold and, while it acts as hub, takes the events
// stations push, checks each and queues the good ones for the cloud.
class LocalFeed {
 public:
  // facilityId: that of this device's certificate. cloudDeviceId: the
  // identity the cloud writes under, when known.
  LocalFeed(EngineDatabase& db, EventStore& store, const Clock& clock, std::string facilityId,
            std::optional<std::string> cloudDeviceId, bool actingHub);

  void setActingHub(bool actingHub) { actingHub_ = actingHub; }
  bool actingHub() const { return actingHub_; }

  // The events after `since` that the caller may hold, at most `limit`
  // (1..200), by author and sequence. The caller's cursors also move past
  // what it may not hold, so it never asks for those again.
  PullResult feed(const std::map<std::string, std::int64_t>& since, std::string_view callerDeviceId,
                  const CapabilitySet& callerCapabilities, int limit);
  // Decides each pushed event (StateError "only a hub accepts pushes" unless
  // acting as hub), stores the accepted ones in one transaction and queues
  // them for the cloud.
  PushResult accept(const std::vector<EventEnvelope>& events, std::string_view callerDeviceId);

  // The certificate kept for the device, or none.
  std::optional<DeviceCertificate> certificate(std::string_view deviceId);

 private:
  // The stored event's time of record, stamped now (and kept) when it has none.
  std::string timeOfRecord(const EventEnvelope& stored);
  std::string correctedNow() const { return formatTime(clock_.correctedNow()); }

  EngineDatabase& db_;
  EventStore& store_;
  const Clock& clock_;
  std::string facilityId_;
  std::optional<std::string> cloudDeviceId_;
  bool actingHub_;
};

}  // namespace morvanta::sync
