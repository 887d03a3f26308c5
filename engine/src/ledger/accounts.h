#pragma once

// The ledger's chart of accounts as a table: its row and its partial-update
// record. The ledger seeds its built-in chart here; the control plane writes
// the portal's accounts through AccountsCompanion.
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta::inline ledger {

struct Account {
  std::string code;
  std::string name;
  std::string accountClass;  // "asset", "liability", "equity", "income" or "expense"
  std::string normalSide;    // "debit" or "credit"
  bool operator==(const Account&) const = default;
};

// Each column given or absent.
struct AccountsCompanion {
  std::optional<std::string> code;
  std::optional<std::string> name;
  std::optional<std::string> accountClass;
  std::optional<std::string> normalSide;
};

// Inserts the account, or updates the given columns of the one with its code.
// The code must be given; a new row needs every column, as none has a default.
void upsertAccount(Database& db, const AccountsCompanion& row);

}  // namespace morvanta::ledger
