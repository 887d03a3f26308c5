#pragma once

#include "db/schema.h"

namespace morvanta {

// sync_log, peers, blobs, blob_outbox and blob_references.
void declareSyncTables(Schema& schema);

}  // namespace morvanta
