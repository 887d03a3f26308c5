#include "db/engine_database.h"

#include "core/errors.h"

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
