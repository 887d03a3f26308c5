#pragma once

// The i-th event of a large log another device wrote, as its row: every
// second one carries a server time 20 seconds after its device time.
#include <string>

#include "clock/clock.h"
#include "core/json.h"
#include "events/event_rows.h"

namespace morvanta::bench {

inline EventRow loggedEventRow(int i, std::string type, std::string aggregateType, std::string aggregateId,
                               const Json& payload, Instant at) {
  EventRow r;
  r.eventId = "EV-" + std::to_string(1000000000 + i);
  r.tenantId = "TEN";
  r.facilityId = "FAC";
  r.deviceId = "DEV-OTHER";
  r.deviceSeq = i + 1;
  r.eventType = std::move(type);
  r.schemaVersion = 1;
  r.aggregateType = std::move(aggregateType);
  r.aggregateId = std::move(aggregateId);
  r.payload = dumpJson(payload);
  r.blobRefs = "[]";
  r.actorUserId = "U-STAFF";
  r.actorRole = "staff";
  r.deviceTime = formatTime(at);
  r.deviceTimeCorrected = r.deviceTime;
  if (i % 2 == 0) r.serverTime = formatTime(at + std::chrono::seconds(20));
  r.idempotencyKey = r.eventId;
  r.signature = "c2lnbmF0dXJl";
  r.originTier = "cloud";
  return r;
}

}  // namespace morvanta::bench
