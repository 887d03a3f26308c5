#pragma once

// How the lookups turn a statement into their row records.
#include <optional>
#include <vector>

#include "db/database.h"

namespace morvanta::control_plane_rows {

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

}  // namespace morvanta::control_plane_rows
