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

  // A second connection to a file the engine has open and upgraded, for
  // reading alone: nothing is made or upgraded, and SQLite refuses any write
  // on it.
  static std::unique_ptr<EngineDatabase> openReader(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> key);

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

// While it lives, the connection's page cache is raised for a rebuild of a
// file well past the usual cache; when it goes, failed rebuild or not, the
// cache is set back to its usual size and what it grew to is given back to
// the heap.
class RebuildPageCache {
 public:
  explicit RebuildPageCache(Database& db);
  ~RebuildPageCache();
  RebuildPageCache(const RebuildPageCache&) = delete;
  RebuildPageCache& operator=(const RebuildPageCache&) = delete;

 private:
  // The most it is raised to.
  static std::int64_t most();

  Database& db_;
  std::int64_t usual_ = 0;  // as PRAGMA cache_size gives it
  std::int64_t usualBytes_ = 0;
  std::int64_t raisedBytes_ = 0;  // 0 while the cache is left as it was
};

}  // namespace morvanta
