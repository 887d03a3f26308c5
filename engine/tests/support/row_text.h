#pragma once

// Rows and columns of a table as a test compares them.
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"

namespace morvanta::test {

// The row under the table's first column's value, its columns joined by "|"
// and nulls as "<null>"; "(none)" without one.
inline std::string rowText(Database& db, const std::string& table, const std::string& key) {
  Statement info = db.prepareOnce("PRAGMA table_info(" + table + ")");
  info.step();
  Statement s = db.prepareOnce("SELECT * FROM " + table + " WHERE \"" + info.text(1) + "\" = ?");
  s.bind(1, key);
  if (!s.step()) return "(none)";
  std::string out;
  for (int i = 0; i < s.columnCount(); ++i) out += (s.isNull(i) ? "<null>" : s.text(i)) + "|";
  return out;
}

// Every value of a column named "table.column", nulls as "<null>".
inline std::vector<std::string> columnTexts(Database& db, const std::string& tableDotColumn) {
  const auto dot = tableDotColumn.find('.');
  Statement s = db.prepareOnce("SELECT \"" + tableDotColumn.substr(dot + 1) + "\" FROM " +
                               tableDotColumn.substr(0, dot));
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.isNull(0) ? "<null>" : s.text(0));
  return out;
}

// Every row a query gives, each column as its text or none for a null.
inline std::vector<std::vector<std::optional<std::string>>> rowsOf(Database& db, const std::string& sql) {
  std::vector<std::vector<std::optional<std::string>>> out;
  Statement s = db.prepare(sql);
  while (s.step()) {
    out.emplace_back();
    for (int c = 0; c < s.columnCount(); ++c) out.back().push_back(s.optText(c));
  }
  return out;
}

}  // namespace morvanta::test
