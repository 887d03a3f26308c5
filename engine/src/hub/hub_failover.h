#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/clock.h"
#include "discovery/beacon_info.h"
#include "events/event_envelope.h"
#include "events/event_store.h"

namespace morvanta::inline hub {

// The role a device was enrolled with, and the role it plays now.
enum class AssignedRole { hub, standby, station };
enum class EffectiveRole { hub, station };

struct FailoverDecision {
  EffectiveRole role;
  std::int64_t epoch;
  std::optional<NewEvent> event;  // to append with the system actor
};

// This device's side of the hub election. A standby takes over after a
// silence of hub beacons; a hub that hears a more recent hub (a higher epoch,
// or the same epoch and a smaller device id) hands the role back.
class HubFailover {
 public:
  static constexpr std::chrono::seconds kPromotionSilence{90};

  // "hub" and "standby" as enrolled; anything else is a station.
  static AssignedRole assignedRoleOf(std::string_view enrolledRole);

  HubFailover(std::string deviceId, const Clock& clock, AssignedRole assigned);

  // The periodic check, before every sync pass.
  FailoverDecision tick();
  // Every beacon heard; only verified hub beacons of other devices count.
  FailoverDecision heardHub(const BeaconInfo& beacon);

  AssignedRole assignedRole() const { return assigned_; }
  EffectiveRole effectiveRole() const { return effective_; }
  std::int64_t epoch() const { return epoch_; }

 private:
  FailoverDecision decision(std::optional<NewEvent> event = std::nullopt) const;
  FailoverDecision demote(const BeaconInfo& hub, const char* reason);

  std::string deviceId_;
  const Clock& clock_;
  AssignedRole assigned_;
  EffectiveRole effective_;
  std::int64_t epoch_ = 0;
  std::int64_t highestEpochSeen_ = 0;
  Instant startedAt_;
  std::optional<Instant> lastHubHeardAt_;
  std::optional<std::string> previousHubId_;
};

// Appends the decision's event with the system actor unless the log holds
// it already: a device opened again starts from epoch 0, so taking over or
// handing back at an epoch it had reached before repeats an event of the same
// idempotency key, which would otherwise fail the whole decision. The event
// appended, if any.
std::optional<EventEnvelope> appendDecisionEvent(EventStore& events, const FailoverDecision& decision);

}  // namespace morvanta::hub
