#include "ledger/accounts.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace morvanta {

void upsertAccount(Database& db, const AccountsCompanion& row) {
  if (!row.code) throw ArgumentError("an account is written by its code");
  const std::pair<const char*, const std::optional<std::string>*> members[] = {
      {"code", &row.code}, {"name", &row.name}, {"account_class", &row.accountClass}, {"normal_side", &row.normalSide}};
  std::string columns, marks, updates;
  std::vector<std::string_view> values;
  for (const auto& [column, value] : members) {
    if (!*value) continue;
    // The code comes first and is the key; every other given column is updated.
    if (!values.empty()) updates += (updates.empty() ? "" : ", ") + std::string(column) + " = excluded." + column;
    columns += (values.empty() ? "" : ", ") + std::string(column);
    marks += values.empty() ? "?" : ", ?";
    values.push_back(**value);
  }
  Statement s = db.prepare("INSERT INTO accounts (" + columns + ") VALUES (" + marks + ") ON CONFLICT (code) DO " +
                           (updates.empty() ? std::string("NOTHING") : "UPDATE SET " + updates));
  for (std::size_t i = 0; i < values.size(); ++i) s.bind(static_cast<int>(i + 1), values[i]);
  s.run();
}

}  // namespace morvanta
