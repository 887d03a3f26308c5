#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Plain inserts of the rows, in their order, many to a statement.
void insertAll(Database& db, const std::vector<EventRow>& rows);
// The same, except that a row whose idempotency key is already held is not
// inserted; false then.
bool insertUnlessKeyHeld(Database& db, const EventRow& row);

// The most rows one insert statement takes.
inline constexpr std::size_t kRowsAStatement = 64;

// Calls `insert(first, size)` for the rows [first, first + size) of [0, count),
// in order: statements of kRowsAStatement rows, then at most one of each
// smaller power of two. A statement of many rows opens its cursors on the
// table and on each of its indexes once for all of them, and the few sizes
// keep the statement cache small.
template <class Insert>
void inStatementsOfMany(std::size_t count, Insert&& insert) {
  std::size_t first = 0;
  for (; count - first >= kRowsAStatement; first += kRowsAStatement) insert(first, kRowsAStatement);
  for (std::size_t size = kRowsAStatement / 2; size > 0; size /= 2) {
    if (count - first >= size) {
      insert(first, size);
      first += size;
    }
  }
}

// The texts of an insert of 1, 2, 4 … kRowsAStatement rows: `head` (up to and
// with "VALUES ") and as many copies of `row`, made once.
class ManyRowsSql {
 public:
  ManyRowsSql(std::string_view head, std::string_view row);
  // `size` is one of the powers of two inStatementsOfMany gives.
  const std::string& of(std::size_t size) const;

 private:
  std::vector<std::string> texts_;
};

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
