#pragma once

// Reading lookup results into row types: at most one row, or all of them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"

namespace morvanta::inline control_plane::control_plane_rows {

template <typename Row>
std::optional<Row> one(Statement s, Row (*read)(const Statement&)) {
  if (!s.step()) return std::nullopt;
  return read(s);
}

template <typename Row>
std::vector<Row> all(Statement s, Row (*read)(const Statement&)) {
  std::vector<Row> out;
  while (s.step()) out.push_back(read(s));
  return out;
}

// The first row of `select` (its columns and table) with `where`, whose one
// parameter is the key.
template <typename Row>
std::optional<Row> byKey(Database& db, std::string_view select, std::string_view where, std::string_view key,
                         Row (*read)(const Statement&)) {
  Statement s = db.prepare(std::string(select) + std::string(where));
  s.bind(1, key);
  return one(std::move(s), read);
}

}  // namespace morvanta::control_plane::control_plane_rows
