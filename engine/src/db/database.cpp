#include "db/database.h"

#include <algorithm>

#include "db/secure_heap.h"

#include <openssl/crypto.h>
#include <sqlcipher/sqlite3.h>

namespace morvanta {
namespace {

[[noreturn]] void raise(int code, const char* message) {
  if ((code & 0xFF) == SQLITE_CONSTRAINT) throw ConstraintError(message, code);
  throw DatabaseError(message, code);
}

}  // namespace

// --- Statement ---

Statement::Statement(Database& db, sqlite3_stmt* stmt, sqlite3_stmt** cacheSlot)
    : db_(&db), stmt_(stmt), cacheSlot_(cacheSlot) {
  if (int n = sqlite3_bind_parameter_count(stmt); n > 0) texts_ = std::make_unique<std::string[]>(static_cast<std::size_t>(n));
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      cacheSlot_(other.cacheSlot_),
      keepsRows_(other.keepsRows_),
      texts_(std::move(other.texts_)) {
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (cacheSlot_ != nullptr && *cacheSlot_ == nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *cacheSlot_ = stmt_;
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::bind(int index, std::int64_t value) {
  db_->check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  if (index < 1 || index > sqlite3_bind_parameter_count(stmt_)) {
    db_->check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  // The copy lives as long as this handle, which resets the statement first.
  std::string& text = texts_[static_cast<std::size_t>(index - 1)];
  text.assign(value.data(), value.size());
  db_->check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  db_->check(sqlite3_bind_null(stmt_, index));
  return *this;
}

bool Statement::step() {
  if (!keepsRows_) db_->forgetRowsUnlessReadOnly(stmt_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The statement's own error, with the connection's message.
  int code = sqlite3_extended_errcode(db_->db_);
  std::string message = sqlite3_errmsg(db_->db_);
  sqlite3_reset(stmt_);
  raise(code, message.c_str());
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

// The column's value is fetched once and its text and length read from it,
// rather than asking the statement twice. Each connection is used by one
// thread at a time and opened without SQLite's mutex, so the value needs no
// more protection than sqlite3_column_text's own would give; it is read as
// sqlite3_column_text and sqlite3_column_bytes read it, text first.
std::string_view Statement::textView(int column) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

std::string Statement::text(int column) const { return std::string(textView(column)); }

std::optional<std::string> Statement::optText(int column) const {
  // SQLite hands a text back as a null pointer only for NULL (an empty text
  // is ""), so one call tells both.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return std::nullopt;
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::int64_t> Statement::optInt64(int column) const {
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

// --- Database ---

Database::Database(sqlite3* db) : db_(db) {}

Database::Database(Database&& other) noexcept
    : db_(other.db_),
      depth_(other.depth_),
      cache_(std::move(other.cache_)),
      keepRows_(other.keepRows_),
      keptRows_(std::move(other.keptRows_)) {
  other.db_ = nullptr;
  other.cache_.clear();
  other.keptRows_.clear();
}

Database::~Database() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    relockSecureHeap();
  }
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, std::span<const std::uint8_t> key) {
  if (key.size() != 32) throw std::invalid_argument("database keys are 32 bytes");
  installSecureHeap();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<Database> db(new Database(raw));
  if (rc != SQLITE_OK) {
    std::string message = raw != nullptr ? sqlite3_errmsg(raw) : "out of memory";
    raise(rc, message.c_str());
  }
  sqlite3_extended_result_codes(raw, 1);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string pragma = "PRAGMA key = \"x'";
  for (std::uint8_t b : key) {
    pragma.push_back(kHex[b >> 4]);
    pragma.push_back(kHex[b & 15]);
  }
  pragma += "'\"";
  rc = sqlite3_exec(raw, pragma.c_str(), nullptr, nullptr, nullptr);
  OPENSSL_cleanse(pragma.data(), pragma.size());
  db->check(rc);
  db->exec("PRAGMA cipher_memory_security = ON");
  relockSecureHeap();
  return db;
}

void Database::fail(int code) const {
  raise(sqlite3_extended_errcode(db_) != 0 ? sqlite3_extended_errcode(db_) : code, sqlite3_errmsg(db_));
}

void Database::check(int code) const {
  if (code != SQLITE_OK) fail(code);
}

void Database::exec(std::string_view sql) {
  forgetRows();
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string m = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    raise(sqlite3_extended_errcode(db_), m.c_str());
  }
}

Statement Database::prepare(std::string_view sql) { return fromCache(sql); }

Statement Database::prepareKeepingRows(std::string_view sql) {
  Statement s = fromCache(sql);
  s.keepsRows_ = true;
  return s;
}

Statement Database::fromCache(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end() && it->second != nullptr) {
    sqlite3_stmt* stmt = it->second;
    it->second = nullptr;  // in use
    return Statement(*this, stmt, &it->second);
  }
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr));
  if (it == cache_.end()) {
    it = cache_.emplace(std::string(sql), nullptr).first;
    return Statement(*this, stmt, &it->second);
  }
  // The cached one is in use by an outer caller: this one is not kept.
  return Statement(*this, stmt, nullptr);
}

Statement Database::prepareOnce(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr));
  return Statement(*this, stmt, nullptr);
}

void Database::forgetRowsUnlessReadOnly(sqlite3_stmt* stmt) {
  if (keepRows_ && !keptRows_.empty() && sqlite3_stmt_readonly(stmt) == 0) forgetRows();
}

void Database::keepRows(bool on) {
  keepRows_ = on;
  forgetRows();
}

Database::KeptRows* Database::keptRows(std::string_view table, const void* owner) const {
  for (const auto& [name, rows] : keptRows_) {
    if (rows->owner == owner && name == table) return rows.get();
  }
  return nullptr;
}

void Database::keepRowsOf(std::string_view table, std::unique_ptr<KeptRows> rows) {
  if (!keepRows_) return;
  auto it = std::find_if(keptRows_.begin(), keptRows_.end(), [&](const auto& kept) { return kept.first == table; });
  if (rows == nullptr) {
    if (it != keptRows_.end()) keptRows_.erase(it);
  } else if (it == keptRows_.end()) {
    keptRows_.emplace_back(std::string(table), std::move(rows));
  } else {
    it->second = std::move(rows);
  }
}

void Database::forgetRows() { keptRows_.clear(); }

// The outermost level is a plain transaction, the levels inside it
// savepoints. Their statements are prepared once: with memory security on,
// every parse costs SQLite allocations, each locked and wiped.
void Database::begin() {
  prepare(depth_ == 0 ? std::string("BEGIN") : "SAVEPOINT sp" + std::to_string(depth_ + 1)).run();
  ++depth_;
}

void Database::commit() {
  // If the outermost COMMIT fails, the caller's catch rolls everything back.
  prepare(depth_ == 1 ? std::string("COMMIT") : "RELEASE sp" + std::to_string(depth_)).run();
  --depth_;
}

void Database::rollback() noexcept {
  forgetRows();
  const int level = depth_--;
  // An error may already have ended the transaction; then there is nothing
  // left to roll back.
  if (level == 1) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  const std::string name = "sp" + std::to_string(level);
  sqlite3_exec(db_, ("ROLLBACK TO " + name).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db_, ("RELEASE " + name).c_str(), nullptr, nullptr, nullptr);
}

bool Database::transactionIntact() const { return depth_ == 0 || sqlite3_get_autocommit(db_) == 0; }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

}  // namespace morvanta
