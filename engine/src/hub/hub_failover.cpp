/*
 * Decides whether this device acts as the hub. tick promotes a standby after a long enough
 * silence, and heardHub records other hubs' beacons and makes this device step down when one
 * outranks it. Both return a decision whose event, present only on a change of role,
 * appendDecisionEvent writes to the log.
 */
#include "hub/hub_failover.h"

#include "core/json.h"

namespace morvanta::inline hub {

// Any unrecognised role counts as a station, which tick does not promote.
AssignedRole HubFailover::assignedRoleOf(std::string_view enrolledRole) {
  if (enrolledRole == "hub") return AssignedRole::hub;
  if (enrolledRole == "standby") return AssignedRole::standby;
  return AssignedRole::station;
}

HubFailover::HubFailover(std::string deviceId, const Clock& clock, AssignedRole assigned)
    : deviceId_(std::move(deviceId)),
      clock_(clock),
      assigned_(assigned),
      effective_(assigned == AssignedRole::hub ? EffectiveRole::hub : EffectiveRole::station),
      startedAt_(clock.correctedNow()) {}

FailoverDecision HubFailover::decision(std::optional<NewEvent> event) const {
  return FailoverDecision{effective_, epoch_, std::move(event)};
}

FailoverDecision HubFailover::tick() {
  if (assigned_ != AssignedRole::standby || effective_ == EffectiveRole::hub) return decision();
  // Until a hub is heard, the silence is counted from the start, so a fresh standby waits the full
  // period too.
  const Instant silenceFrom = lastHubHeardAt_.value_or(startedAt_);
  if (clock_.correctedNow() - silenceFrom < kPromotionSilence) return decision();

  effective_ = EffectiveRole::hub;
  // Outranks every hub heard so far: after epoch 3 has been seen, this one claims 4.
  epoch_ = highestEpochSeen_ + 1;
  NewEvent event;
  event.eventType = "device.hub_promoted";
  event.aggregateType = "device";
  event.aggregateId = deviceId_;
  event.payload = {{"device_id", deviceId_},
                   {"epoch", epoch_},
                   {"previous_hub_id", textOrNull(previousHubId_)},
                   {"reason", "primary_unreachable"}};
  event.idempotencyKey = "device.hub_promoted:" + deviceId_ + ":" + std::to_string(epoch_);
  return decision(std::move(event));
}

FailoverDecision HubFailover::heardHub(const BeaconInfo& beacon) {
  // The device's own beacon must not count, or a hub would keep hearing itself.
  if (!beacon.verified || !beacon.isHub() || beacon.deviceId == deviceId_) return decision();
  lastHubHeardAt_ = beacon.heardAt;
  previousHubId_ = beacon.deviceId;
  highestEpochSeen_ = std::max(highestEpochSeen_, beacon.hubEpoch);

  if (effective_ != EffectiveRole::hub) return decision();
  if (beacon.hubEpoch > epoch_) {
    // Raised before demoting, so that the event reports the epoch that won. At equal epochs the
    // smaller id stays hub: "A1" keeps the role and "B7" gives it up.
    epoch_ = beacon.hubEpoch;
    return demote(beacon, "higher_epoch_heard");
  }
  // Plain character-code order of the ids.
  if (beacon.hubEpoch == epoch_ && beacon.deviceId < deviceId_) return demote(beacon, "tie_broken");
  return decision();
}

FailoverDecision HubFailover::demote(const BeaconInfo& hub, const char* reason) {
  effective_ = EffectiveRole::station;
  NewEvent event;
  event.eventType = "device.hub_demoted";
  event.aggregateType = "device";
  event.aggregateId = deviceId_;
  event.payload = {{"device_id", deviceId_}, {"epoch_seen", epoch_}, {"new_hub_id", hub.deviceId}, {"reason", reason}};
  event.idempotencyKey = "device.hub_demoted:" + deviceId_ + ":" + std::to_string(epoch_) + ":" + reason;
  return decision(std::move(event));
}

std::optional<EventEnvelope> appendDecisionEvent(EventStore& events, const FailoverDecision& decision) {
  if (!decision.event) return std::nullopt;
  if (decision.event->idempotencyKey) {
    // Looks the key up first so that repeating a decision adds nothing; the result is then none,
    // just as for a decision without an event.
    Statement held = events.db().prepare("SELECT 1 FROM events WHERE idempotency_key = ?");
    held.bind(1, *decision.event->idempotencyKey);
    if (held.step()) return std::nullopt;
  }
  return events.append({*decision.event}, Actor::system()).front();
}

}  // namespace morvanta::hub
