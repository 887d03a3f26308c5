#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"

namespace morvanta {

// Indexes of a projector's tables that no handler reads through while a
// rebuild replays the log: dropped as the replay begins and made once at its
// end from the whole table, rather than kept up row by row. Both steps run
// in the rebuild's transaction, so a replay that fails rolls the drop back.
class IndexesSetAside {
 public:
  // Drops each named index the file has, keeping the statement that made it.
  void drop(Database& db, std::span<const std::string_view> names);
  // Makes them again, as the file had them.
  void remake(Database& db);
  // A replay abandoned: its rollback brought the indexes back.
  void forget() { indexes_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> indexes_;  // name, statement
};

}  // namespace morvanta
