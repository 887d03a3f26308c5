#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "core/types.h"
#include "db/database.h"
#include "events/event_envelope.h"

namespace morvanta {

// One row of `events`: the envelope's members, with the payload and the blob
// references as JSON text.
struct EventRow {
  std::string eventId;
  std::string tenantId;
  std::string facilityId;
  std::string deviceId;
  std::int64_t deviceSeq = 0;
  std::string eventType;
  std::int64_t schemaVersion = 0;
  std::string aggregateType;
  std::string aggregateId;
  std::string payload;
  std::string blobRefs;
  std::optional<std::string> causationId;
  std::optional<std::string> correlationId;
  std::string actorUserId;
  std::string actorRole;
  std::string deviceTime;
  std::string deviceTimeCorrected;
  std::optional<std::string> serverTime;
  std::string idempotencyKey;
  std::string signature;
  std::string originTier;

  bool operator==(const EventRow&) const = default;
};

// Conversions between `events` rows and envelopes. A row goes back through
// EventEnvelope::fromJson, so it is checked exactly like a received event.
namespace EventStoreRows {

// All 21 columns, in table order, for SELECTs that fromStatement reads.
inline constexpr const char* kColumns =
    "event_id, tenant_id, facility_id, device_id, device_seq, event_type, schema_version, aggregate_type, "
    "aggregate_id, payload, blob_refs, causation_id, correlation_id, actor_user_id, actor_role, device_time, "
    "device_time_corrected, server_time, idempotency_key, signature, origin_tier";

EventRow toRow(const EventEnvelope& envelope);
EventEnvelope fromRow(const EventRow& row);
// fromRow, then brought to the latest schema version of its type.
EventEnvelope currentFromRow(const EventRow& row);
// Reads the 21 columns of kColumns from the current result row.
EventRow readRow(const Statement& statement, int firstColumn = 0);
// The envelope of those columns, as fromRow makes it, without a copy of the row.
EventEnvelope readEnvelope(const Statement& statement, int firstColumn = 0);
// The same, brought to the latest schema version of its type.
EventEnvelope currentFromStatement(const Statement& statement);
// A plain insert of the row; a duplicate id, sequence or key is a ConstraintError.
void insert(Database& db, const EventRow& row);
// The same, except that a row whose idempotency key is already held is not
// inserted; false then.
bool insertUnlessKeyHeld(Database& db, const EventRow& row);

// JSON text that must hold an object, or a list; anything else is a TypeError.
// Inline, so that the envelope's own reading of a row needs nothing of the store.
inline Json json(std::string_view text) {
  Json v = parseJson(text);
  if (!v.is_object()) throw TypeError("stored payload is not a JSON object");
  return v;
}

inline Json jsonList(std::string_view text) {
  Json v = parseJson(text);
  if (!v.is_array()) throw TypeError("stored list is not a JSON list");
  return v;
}

}  // namespace EventStoreRows
}  // namespace morvanta
