// The ledger's journals, their lines and the portal's period locks. No
// column has a default and there are no foreign keys.
#include "db/schema.h"

namespace morvanta {

void declareJournalTables(Schema& schema) {
  schema.declare({"journals",
                  {textNotNull("journal_id"), textNotNull("source_type"), textNotNull("source_id"),
                   textNotNull("posted_on"), text("original_on"), textNotNull("memo"), textNotNull("posted_at"),
                   textNotNull("posted_by"), textNotNull("event_id"), text("reversal_of"), text("reversed_by")},
                  {"journal_id"},
                  {}});
  schema.declare({"journal_lines",
                  {textNotNull("journal_id"), integerNotNull("line_no"), textNotNull("account_code"),
                   integerNotNull("debit_kobo"), integerNotNull("credit_kobo")},
                  {"journal_id", "line_no"},
                  {}});
  schema.declare({"period_locks",
                  {textNotNull("event_id"), textNotNull("locked_through"), textNotNull("locked_by"),
                   textNotNull("locked_at")},
                  {"event_id"},
                  {}});
}

}  // namespace morvanta
