#pragma once

// The write the catalogue branches share: one whole row by its primary key.
#include <string>
#include <string_view>

#include "core/errors.h"
#include "db/engine_database.h"

namespace morvanta::control_plane_branches {

// Inserts the row, or overwrites every column of the row with its key. The
// values come in the table's declared column order.
template <typename... Values>
void upsert(EngineDatabase& db, std::string_view table, const Values&... values) {
  const TableDef* def = db.schema().table(table);
  if (def == nullptr || def->columns.size() != sizeof...(Values)) throw StateError("catalogue table out of step");
  std::string columns, marks, updates, key;
  for (const auto& c : def->columns) {
    // Quoted: some columns bear SQL keywords ("group").
    const std::string name = "\"" + c.name + "\"";
    columns += (columns.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    updates += (updates.empty() ? "" : ", ") + name + " = excluded." + name;
  }
  for (const auto& k : def->primaryKey) key += (key.empty() ? "" : ", ") + k;
  db.prepare("INSERT INTO " + def->name + " (" + columns + ") VALUES (" + marks + ") ON CONFLICT (" + key +
             ") DO UPDATE SET " + updates)
      .bindAll(values...)
      .run();
}

}  // namespace morvanta::control_plane_branches
