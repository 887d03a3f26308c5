#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/schema.h"

namespace morvanta {

// The one encrypted database of a device. Opening creates a new file at the
// current schema version or upgrades an older one, makes every declared
// table and index the file lacks, then runs the opening statements; any
// failure fails the opening.
class EngineDatabase : public Database {
 public:
  static std::unique_ptr<EngineDatabase> open(const std::filesystem::path& path, std::span<const std::uint8_t> key,
                                              const Schema& schema = Schema::engine());

  static constexpr int schemaVersion() { return Schema::kVersion; }
  const Schema& schema() const { return *schema_; }

  // Engine settings of this device: never synced, written directly.
  std::optional<std::string> setting(std::string_view key);
  void putSetting(std::string_view key, std::string_view value, std::string_view updatedAt);

  // Adds every declared column that an existing table lacks; returns
  // "table.column" for each column added, in the order added.
  std::vector<std::string> reconcileColumns();

 private:
  EngineDatabase(Database&& connection, const Schema& schema);
  void migrate();
  // The upgrade steps' tables and columns above the stored version.
  void upgrade(int from);
  std::set<std::string> columnsOf(const std::string& table);

  const Schema* schema_;
};

}  // namespace morvanta
