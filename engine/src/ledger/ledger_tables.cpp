// The ledger's tables.
#include "db/schema.h"

namespace morvanta {

void declareLedgerTables(Schema& schema) {
  // The chart of accounts. Two writers: the ledger seeds its built-in chart
  // (missing codes only) and the control plane folds the portal's account
  // events; the control plane's reset leaves it alone. No defaults.
  schema.declare({"accounts",
                  {textNotNull("code"), textNotNull("name"), textNotNull("account_class"), textNotNull("normal_side")},
                  {"code"},
                  {}});
}

}  // namespace morvanta
