#pragma once

// The writes the branches share: a row upserted whole, and the stale-event
// guard that some of them put in front of it.
#include <string>
#include <string_view>

#include "core/errors.h"
#include "db/engine_database.h"

namespace morvanta::inline control_plane::control_plane_branches {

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

// True when the row under the table's one-column key was written by an event
// whose time of record is later than `at`. Timestamp texts sort in time
// order, so the bytes are compared; an equal time is not later.
inline bool newerStored(EngineDatabase& db, std::string_view table, std::string_view id, std::string_view at) {
  const TableDef* def = db.schema().table(table);
  if (def == nullptr || def->primaryKey.size() != 1 || def->column("updated_at") == nullptr) {
    throw StateError("catalogue table out of step");
  }
  Statement s = db.prepare("SELECT 1 FROM " + def->name + " WHERE " + def->primaryKey.front() +
                           " = ? AND updated_at > ?");
  s.bindAll(id, at);
  return s.step();
}

}  // namespace morvanta::control_plane::control_plane_branches
