// The engine core's own tables.
#include "db/schema.h"

namespace morvanta {

void declareEngineTables(Schema& schema) {
  schema.declare({"events",
                  {textNotNull("event_id"), textNotNull("tenant_id"), textNotNull("facility_id"),
                   textNotNull("device_id"), integerNotNull("device_seq"), textNotNull("event_type"),
                   integerNotNull("schema_version"), textNotNull("aggregate_type"), textNotNull("aggregate_id"),
                   textNotNull("payload"), textNotNull("blob_refs"), text("causation_id"), text("correlation_id"),
                   textNotNull("actor_user_id"), textNotNull("actor_role"), textNotNull("device_time"),
                   textNotNull("device_time_corrected"), text("server_time"), textNotNull("idempotency_key"),
                   textNotNull("signature"), textNotNull("origin_tier")},
                  {"event_id"},
                  {{"device_id", "device_seq"}, {"idempotency_key"}}});

  schema.declare({"outbox",
                  {textNotNull("event_id"), withDefault(textNotNull("status"), "'pending'"), text("synced_tier"),
                   withDefault(integerNotNull("attempt_count"), "0"), text("last_attempt_at"), text("last_error"),
                   textNotNull("created_at")},
                  {"event_id"},
                  {}});

  schema.declare({"settings", {textNotNull("key"), textNotNull("value"), textNotNull("updated_at")}, {"key"}, {}});

  schema.declare({"projection_cursors",
                  {textNotNull("projector"), integerNotNull("version"), text("last_event_id"),
                   textNotNull("rebuilt_at")},
                  {"projector"},
                  {}});
}

}  // namespace morvanta
