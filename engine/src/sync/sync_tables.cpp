// The sync area's device-local tables: never synced, written directly.
#include "db/schema.h"

namespace morvanta::inline sync {

void declareSyncTables(Schema& schema) {
  schema.declare({"sync_log",
                  {textNotNull("id"), textNotNull("tier"), textNotNull("outcome"),
                   withDefault(integerNotNull("pushed"), "0"), withDefault(integerNotNull("pulled"), "0"),
                   withDefault(integerNotNull("duration_ms"), "0"), text("detail"), textNotNull("started_at")},
                  {"id"},
                  {}});

  schema.declare({"peers",
                  {textNotNull("device_id"), textNotNull("role"), text("hostname"), text("last_known_address"),
                   text("certificate"), text("capability_hash"), text("last_seen_at"), flag("verified", 0),
                   withDefault(textNotNull("status"), "'unknown'"), text("capabilities")},
                  {"device_id"},
                  {}});

  schema.declare({"blobs",
                  {textNotNull("sha256"), integerNotNull("size"), textNotNull("media_type"), textNotNull("created_at")},
                  {"sha256"},
                  {}});

  schema.declare({"blob_outbox",
                  {textNotNull("sha256"), withDefault(textNotNull("status"), "'pending'"), text("synced_tier"),
                   withDefault(integerNotNull("attempt_count"), "0"), text("last_attempt_at"), text("last_error"),
                   textNotNull("created_at")},
                  {"sha256"},
                  {}});

  // Every blob name the log refers to, with the log position of its first
  // reference and whether the blob is held, so that finding the missing
  // ones never reads the log. Folded by the blob references projector.
  schema.declare({"blob_references",
                  {textNotNull("sha256"), integerNotNull("first_ref"), flag("held", 0)},
                  {"sha256"},
                  {}});
}

}  // namespace morvanta::sync
