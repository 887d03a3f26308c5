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

  // Kept in the order of its key: every append adds a row, and a table with
  // rowids would keep its key in an index of its own, a third b-tree beside
  // the rows and the status index for every append to change. Files made
  // before keep the outbox they have; both forms answer the same statements.
  TableDef outbox{"outbox",
                  {textNotNull("event_id"), withDefault(textNotNull("status"), "'pending'"), text("synced_tier"),
                   withDefault(integerNotNull("attempt_count"), "0"), text("last_attempt_at"), text("last_error"),
                   textNotNull("created_at")},
                  {"event_id"},
                  {}};
  outbox.withoutRowid = true;
  schema.declare(std::move(outbox));

  schema.declare({"watermarks", {textNotNull("device_id"), integerNotNull("last_seq"), textNotNull("updated_at")},
                  {"device_id"},
                  {}});

  schema.declare({"number_blocks",
                  {textNotNull("id"), textNotNull("series"), integerNotNull("block_start"), integerNotNull("block_end"),
                   integerNotNull("next_value"), textNotNull("issued_by"), textNotNull("issued_at")},
                  {"id"},
                  {}});

  schema.declare({"used_numbers",
                  {textNotNull("series"), integerNotNull("value"), textNotNull("note"), textNotNull("recorded_at")},
                  {"series", "value"},
                  {}});

  schema.declare({"settings", {textNotNull("key"), textNotNull("value"), textNotNull("updated_at")}, {"key"}, {}});

  schema.declare({"projection_cursors",
                  {textNotNull("projector"), integerNotNull("version"), text("last_event_id"),
                   textNotNull("rebuilt_at")},
                  {"projector"},
                  {}});

  schema.declare({"number_sub_blocks",
                  {textNotNull("id"), textNotNull("series"), integerNotNull("block_start"), integerNotNull("block_end"),
                   textNotNull("issued_to"), textNotNull("issued_at")},
                  {"id"},
                  {}});

  schema.declare({"restamps", {textNotNull("event_id"), textNotNull("server_time"), textNotNull("learned_at")},
                  {"event_id"},
                  {}});

  // Events a projector refused while a received batch was folded: kept so
  // that the System screen can show them, and so that a rebuild passes over
  // them as the batch did.
  schema.declare({"projection_refusals",
                  {textNotNull("event_id"), textNotNull("projector"), textNotNull("error"), textNotNull("refused_at")},
                  {"event_id", "projector"},
                  {}});
}

}  // namespace morvanta
