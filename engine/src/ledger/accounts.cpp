#include "ledger/accounts.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace morvanta::inline ledger {

void upsertAccount(Database& db, const AccountsCompanion& row) {
  if (!row.code) throw ArgumentError("an account is written by its code");
  const std::pair<const char*, const std::optional<std::string>*> members[] = {
      {"name", &row.name}, {"account_class", &row.accountClass}, {"normal_side", &row.normalSide}};
  std::string columns = "code", marks = "?", updates;
  std::vector<std::string_view> values;
  for (const auto& [column, value] : members) {
    if (!*value) continue;
    columns += ", " + std::string(column);
    marks += ", ?";
    updates += (updates.empty() ? "" : ", ") + std::string(column) + " = ?";
    values.push_back(**value);
  }
  // Not one insert with an update on conflict: the NOT NULL of a column left
  // out would refuse it before the conflict is seen, even for an account that
  // exists. So an existing account is updated, and only a new one inserted.
  bool exists = false;
  {
    Statement s = db.prepare("SELECT 1 FROM accounts WHERE code = ?");
    s.bind(1, *row.code);
    exists = s.step();
  }
  if (exists && updates.empty()) return;
  Statement s = db.prepare(exists ? "UPDATE accounts SET " + updates + " WHERE code = ?"
                                  : "INSERT INTO accounts (" + columns + ") VALUES (" + marks + ")");
  int i = 0;
  if (!exists) s.bind(++i, *row.code);
  for (auto value : values) s.bind(++i, value);
  if (exists) s.bind(++i, *row.code);
  s.run();
}

}  // namespace morvanta::ledger
