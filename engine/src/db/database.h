#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace morvanta {

// A statement the database refused, with SQLite's own message and code.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const noexcept { return code_; }  // extended result code

 private:
  int code_;
};

// A UNIQUE, PRIMARY KEY, NOT NULL, CHECK or FOREIGN KEY constraint refused a write.
class ConstraintError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

class Database;

// A prepared statement. Parameters are bound by position (1-based); columns
// are read by index (0-based). A statement borrowed from the database's cache
// is reset and cleared when the handle goes.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullptr_t);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  // Binds every argument in order from parameter 1.
  template <class... Args>
  Statement& bindAll(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Steps once: true when a row is ready to read, false when done.
  bool step();
  // Steps to the end, for statements that return no rows.
  void run();
  void reset();

  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  std::string text(int column) const;
  std::string_view textView(int column) const;  // valid until the next step
  std::optional<std::string> optText(int column) const;
  std::optional<std::int64_t> optInt64(int column) const;
  int columnCount() const;

 private:
  friend class Database;
  // cacheSlot: the cache entry to give the statement back to, or null.
  Statement(Database& db, sqlite3_stmt* stmt, sqlite3_stmt** cacheSlot);

  Database* db_;
  sqlite3_stmt* stmt_;
  sqlite3_stmt** cacheSlot_;
  bool keepsRows_ = false;  // the row registry's own: see Database::keepRows
  // Copies of the bound texts, one per parameter, bound without SQLite making
  // its own: with memory security on, every SQLite allocation is locked and
  // wiped, which made the copies the dearest part of a write.
  std::unique_ptr<std::string[]> texts_;
};

// One SQLite connection (SQLCipher build). Single-threaded by design: the
// engine's event loop is its only user.
class Database {
 public:
  // Opens (or creates) an encrypted file. The raw 256-bit key is applied before
  // any other statement, then SQLCipher's memory security is turned on. A wrong
  // key shows at the first statement that reads the file.
  static std::unique_ptr<Database> open(const std::filesystem::path& path, std::span<const std::uint8_t> key);

  virtual ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements that take no parameters and return no rows.
  void exec(std::string_view sql);
  // A statement from the cache (prepared once per SQL text).
  Statement prepare(std::string_view sql);
  // A statement prepared for one use.
  Statement prepareOnce(std::string_view sql);

  // Runs f inside a transaction, or inside a savepoint of the caller's. Nested
  // calls nest: an exception rolls back to this level and is re-thrown, so
  // the caller may roll back the rest.
  template <class F>
  auto transaction(F&& f) -> std::invoke_result_t<F&> {
    begin();
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        f();
        commit();
      } else {
        auto result = f();
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }
  bool inTransaction() const { return depth_ > 0; }
  // False when SQLite itself ended the transaction that savepoints still
  // expect (after a full disk or an I/O error): nothing may go on in it.
  bool transactionIntact() const;

  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }

  // Rows the row registry (db/table_rows.h) has read or written, kept by key
  // while on, so that reading a row back costs no statement. Every write
  // that does not go through the registry, every exec and every rollback
  // forgets them all. For a long run of writes on this connection alone,
  // such as a rebuild; off again forgets them too.
  void keepRows(bool on);
  bool keepingRows() const { return keepRows_; }
  struct KeptRows {
    virtual ~KeptRows() = default;
    const void* owner = nullptr;  // the declaration of the rows' type
  };
  // The kept rows of a table, or null when none are kept for this owner (two
  // row types over one table never share them).
  KeptRows* keptRows(std::string_view table, const void* owner) const;
  // Replaces the table's kept rows (null forgets them).
  void keepRowsOf(std::string_view table, std::unique_ptr<KeptRows> rows);
  void forgetRows();
  // A statement of the row registry's own, which keeps what it writes up to
  // date: preparing it forgets nothing.
  Statement prepareKeepingRows(std::string_view sql);

 protected:
  explicit Database(sqlite3* db);
  Database(Database&& other) noexcept;

 private:
  friend class Statement;
  [[noreturn]] void fail(int code) const;
  void check(int code) const;
  void begin();
  void commit();
  void rollback() noexcept;
  Statement fromCache(std::string_view sql);
  // Before a statement that may write runs: it forgets the kept rows.
  void forgetRowsUnlessReadOnly(sqlite3_stmt* stmt);

  sqlite3* db_;
  int depth_ = 0;
  // Statements by SQL text; a statement in use is taken out until it is given
  // back to its entry, which stays where it is for the connection's life.
  // Hashed: many texts share a long start, which a sorted map compares over
  // and over on every look-up.
  struct SqlHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
  };
  std::unordered_map<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> cache_;
  bool keepRows_ = false;
  // By table, a few at a time: found by a scan.
  std::vector<std::pair<std::string, std::unique_ptr<KeptRows>>> keptRows_;
};

}  // namespace morvanta
