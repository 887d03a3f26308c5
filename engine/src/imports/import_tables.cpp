// The imports' device-local bookkeeping: one row per checked run and one per
// data row a commit wrote. Written directly, never by a projector.
#include "db/schema.h"

namespace morvanta::inline imports {

void declareImportTables(Schema& schema) {
  schema.declare({"import_runs",
                  {textNotNull("run_id"), textNotNull("kind"), textNotNull("file_name"), textNotNull("file_blob"),
                   integerNotNull("rows_total"), integerNotNull("rows_committed"), textNotNull("status"),
                   textNotNull("report"), textNotNull("started_by"), textNotNull("created_at"), text("committed_at"),
                   text("event_id")},
                  {"run_id"},
                  {}});
  schema.declare({"import_rows",
                  {textNotNull("kind"), textNotNull("row_key"), textNotNull("entity_id"), textNotNull("outcome"),
                   textNotNull("run_id"), textNotNull("created_at")},
                  {"kind", "row_key"},
                  {}});
}

}  // namespace morvanta::imports
