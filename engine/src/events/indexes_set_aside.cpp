/*
 * Saves each index's CREATE statement before dropping it, so that remake can run the same text
 * again.
 */
#include "events/indexes_set_aside.h"

namespace morvanta {

void IndexesSetAside::drop(Database& db, std::span<const std::string_view> names) {
  indexes_.clear();
  {
    // A null sql marks an index SQLite made itself for a UNIQUE or PRIMARY KEY constraint; it
    // cannot be dropped, so it is passed over.
    Statement s = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ? AND sql IS NOT NULL");
    for (std::string_view name : names) {
      s.bind(1, name);
      if (s.step()) indexes_.emplace_back(std::string(name), s.text(0));
      s.reset();
    }
  }
  // The names are the projector's own constants, never input.
  for (const auto& [name, sql] : indexes_) db.exec("DROP INDEX " + name);
}

void IndexesSetAside::remake(Database& db) {
  const std::vector<std::pair<std::string, std::string>> indexes = std::move(indexes_);
  indexes_.clear();
  for (const auto& [name, sql] : indexes) db.exec(sql);
}

}  // namespace morvanta
