#include "db/engine_database.h"

#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include "core/errors.h"
#include "db/secure_heap.h"

namespace morvanta {

EngineDatabase::EngineDatabase(Database&& connection, const Schema& schema)
    : Database(std::move(connection)), schema_(&schema) {}

std::unique_ptr<EngineDatabase> EngineDatabase::open(const std::filesystem::path& path,
                                                     std::span<const std::uint8_t> key, const Schema& schema) {
  std::unique_ptr<Database> connection = Database::open(path, key);
  std::unique_ptr<EngineDatabase> db(new EngineDatabase(std::move(*connection), schema));
  db->migrate();
  return db;
}

std::unique_ptr<EngineDatabase> EngineDatabase::openReader(const std::filesystem::path& path,
                                                           std::span<const std::uint8_t> key) {
  std::unique_ptr<Database> connection = Database::open(path, key);
  std::unique_ptr<EngineDatabase> db(new EngineDatabase(std::move(*connection), Schema::engine()));
  db->exec("PRAGMA query_only = ON");
  // A reader waits out the moment a checkpoint holds the file rather than
  // failing. Its cache is smaller than the engine's: the engine's every
  // commit empties it anyway.
  db->exec("PRAGMA busy_timeout = 10000");
  db->exec("PRAGMA cache_size = -16384");
  // The first statement that reads the file: a wrong key fails here.
  db->prepareOnce("SELECT count(*) FROM sqlite_master").step();
  return db;
}

void EngineDatabase::migrate() {
  // The first statement that reads the file: a wrong key fails here.
  Statement version = prepareOnce("PRAGMA user_version");
  version.step();
  const int stored = static_cast<int>(version.int64(0));
  version.reset();

  if (stored > schemaVersion()) {
    // A file of a newer release keeps its tables and version.
    reconcileColumns();
  } else {
    // Every declared table and index the file lacks is made, whatever its
    // version: an area's tables may arrive with a later release at a place
    // below the version the file already has. The indexes come after the
    // columns, which they may name.
    transaction([&] {
      if (stored > 0 && stored < schemaVersion()) upgrade(stored);
      for (const TableDef* table : schema_->tables()) exec(table->createStatement());
      reconcileColumns();
      for (const IndexDef* index : schema_->indexes()) exec(index->createStatement());
      for (std::string_view retired : Schema::retiredIndexes()) exec("DROP INDEX IF EXISTS " + std::string(retired));
      if (stored < schemaVersion()) exec("PRAGMA user_version = " + std::to_string(schemaVersion()));
    });
  }
  exec("PRAGMA foreign_keys = ON");
  exec("PRAGMA journal_mode = WAL");
  // 64 MiB of decrypted pages rather than SQLite's 2 MiB: a list screen's
  // count walks an index of every patient at each keystroke, the cashier's
  // look-ups walk the charges, and every page that falls out of the cache is
  // decrypted and checked again.
  exec("PRAGMA cache_size = -65536");
}

// A rebuild writes a projector's tables whole in one transaction. Past the
// page cache, each page it pushes out is encrypted and written, then read
// back, decrypted and checked again. A larger cache is not free: when it is
// set back, the memory it took goes back to the system and is mapped afresh
// at the next rebuild. So it is raised only for a file at least twice the
// usual cache, and to twice the file's size, not above the cap: the rows a
// rebuild deletes and the ones it writes in their place are in the cache at
// once, and a raised cache that fills up before the rebuild ends did worse
// than the usual one. When the cache is set back, pages past the usual size
// are all let go: the ones the smaller cache would keep lie scattered over the
// whole heap and would keep nearly every region of it mapped and locked. The
// heap is then trimmed of the regions left empty.
RebuildPageCache::RebuildPageCache(Database& db) : db_(db) {
  auto pragma = [&db](const char* sql) {
    Statement read = db.prepareOnce(sql);
    read.step();
    const std::int64_t value = read.int64(0);
    read.reset();
    return value;
  };
  usual_ = pragma("PRAGMA cache_size");
  const std::int64_t pageBytes = pragma("PRAGMA page_size");
  usualBytes_ = usual_ < 0 ? -usual_ * 1024 : usual_ * pageBytes;
  const std::int64_t fileBytes = pragma("PRAGMA page_count") * pageBytes;
  if (fileBytes < 2 * usualBytes_ || most() <= usualBytes_) return;
  raisedBytes_ = std::min(2 * fileBytes, most());
  db_.exec("PRAGMA cache_size = -" + std::to_string(raisedBytes_ / 1024));
}

RebuildPageCache::~RebuildPageCache() {
  if (raisedBytes_ == 0) return;
  try {
    int used = 0, highest = 0;
    sqlite3_db_status(db_.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    db_.exec("PRAGMA cache_size = " + std::to_string(usual_));
    if (used > usualBytes_) db_.exec("PRAGMA shrink_memory");
    // A failed rebuild's pages went when it was rolled back, shrunk or not.
    trimSecureHeap();
  } catch (const std::exception&) {
    // The cache stays as large as it was: no row depends on its size.
  }
}

std::int64_t RebuildPageCache::most() {
  // 512 MiB: a pharmacy log of 300,000 events already makes a file of some
  // 220 MB, and the busier departments' logs larger ones. A quarter of the
  // machine's memory at most, for a clinic's small machine.
  static const std::int64_t most = [] {
    const std::int64_t physical = static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    const std::int64_t wanted = std::int64_t{512} << 20;
    return physical > 0 ? std::min(wanted, physical / 4) : wanted;
  }();
  return most;
}

void EngineDatabase::upgrade(int from) {
  std::set<std::string> existing;
  {
    Statement tables = prepareOnce("SELECT name FROM sqlite_master WHERE type = 'table'");
    while (tables.step()) existing.insert(tables.text(0));
  }
  for (const UpgradeStep& step : Schema::upgradeSteps()) {
    if (from >= step.version) continue;
    for (const auto& name : step.tables) {
      if (const TableDef* table = schema_->table(name)) exec(table->createStatement());
    }
    for (const StepColumn& add : step.columns) {
      if (from < add.minFrom || from > add.maxFrom || !existing.contains(add.table)) continue;
      const TableDef* table = schema_->table(add.table);
      const ColumnDef* column = table != nullptr ? table->column(add.column) : nullptr;
      if (column == nullptr || columnsOf(add.table).contains(add.column)) continue;
      exec("ALTER TABLE " + add.table + " ADD COLUMN " + column->definition());
    }
  }
}

std::set<std::string> EngineDatabase::columnsOf(const std::string& table) {
  std::set<std::string> names;
  // Table names come from the schema, never from input.
  Statement info = prepareOnce("PRAGMA table_info(" + table + ")");
  while (info.step()) names.insert(info.text(1));
  return names;
}

std::vector<std::string> EngineDatabase::reconcileColumns() {
  std::vector<std::string> added;
  for (const TableDef* table : schema_->tables()) {
    std::set<std::string> present = columnsOf(table->name);
    if (present.empty()) continue;  // only a newer release's file lacks one
    for (const ColumnDef& column : table->columns) {
      if (present.contains(column.name)) continue;
      try {
        exec("ALTER TABLE " + table->name + " ADD COLUMN " + column.definition());
      } catch (const DatabaseError& e) {
        throw StateError(table->name + "." + column.name +
                         " cannot be added to a database that already exists (" + e.what() +
                         "). Give it a default or make it nullable, and add the step to the migration.");
      }
      added.push_back(table->name + "." + column.name);
    }
  }
  return added;
}

std::optional<std::string> EngineDatabase::setting(std::string_view key) {
  Statement s = prepare("SELECT value FROM settings WHERE key = ?");
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void EngineDatabase::putSetting(std::string_view key, std::string_view value, std::string_view updatedAt) {
  prepare(
      "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at")
      .bindAll(key, value, updatedAt)
      .run();
}

}  // namespace morvanta
