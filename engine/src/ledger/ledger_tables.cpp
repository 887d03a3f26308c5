// The ledger's tables. No column has a default and there are no foreign keys.
#include "db/schema.h"

namespace morvanta::inline ledger {

void declareLedgerTables(Schema& schema) {
  // The chart of accounts. Two writers: the ledger seeds its built-in chart
  // (missing codes only) and the control plane folds the portal's account
  // events; the control plane's reset leaves it alone.
  schema.declare({"accounts",
                  {textNotNull("code"), textNotNull("name"), textNotNull("account_class"), textNotNull("normal_side")},
                  {"code"},
                  {}});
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
  // The portal's period locks.
  schema.declare({"period_locks",
                  {textNotNull("event_id"), textNotNull("locked_through"), textNotNull("locked_by"),
                   textNotNull("locked_at")},
                  {"event_id"},
                  {}});
}

}  // namespace morvanta::ledger
