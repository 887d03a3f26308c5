#pragma once

// Tables declared once, by their row type. A row type lists its table's
// columns in order, each bound to the member that holds it; the table's
// declaration for the schema, the column list of a SELECT, the reading of a
// result row, the writes, the JSON and text forms and the partial writes
// (`Companion`) all follow from that one list.
//
//   struct Recall {
//     std::string visitId;
//     std::optional<std::string> satisfiedByVisitId;
//     bool operator==(const Recall&) const = default;
//     static const rows::Table<Recall>& table();
//   };
//   const rows::Table<Recall>& Recall::table() {
//     static const auto t = rows::Table<Recall>("recalls", "Recall", {"visit_id"},
//         rows::column("visit_id", &Recall::visitId), ...);
//     return t;
//   }
//
// A member's C++ type gives the column's SQL type and nullability: a text or
// a whole number is NOT NULL, an optional one is nullable, a bool is an
// INTEGER 0/1 with its CHECK (an optional bool the same, nullable).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/errors.h"
#include "core/types.h"
#include "db/database.h"
#include "db/row_fields.h"
#include "db/schema.h"

namespace morvanta::rows {

// One value as a write binds it.
using Value = std::variant<std::nullptr_t, std::string, std::int64_t>;

template <class T>
struct ColumnKind;
template <>
struct ColumnKind<std::string> {
  static constexpr const char* sqlType = "TEXT";
  static constexpr bool notNull = true;
  static Value toValue(const std::string& v) { return v; }
  // False for a NULL, which a NOT NULL column cannot hold.
  static bool readInto(std::string& to, const Statement& s, int i) {
    const std::string_view v = s.textView(i);  // a NULL has no data, an empty text has
    if (v.data() == nullptr) return false;
    to.assign(v);
    return true;
  }
};
template <>
struct ColumnKind<std::optional<std::string>> {
  static constexpr const char* sqlType = "TEXT";
  static constexpr bool notNull = false;
  static Value toValue(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
  static bool readInto(std::optional<std::string>& to, const Statement& s, int i) {
    readField(to, s, i);
    return true;
  }
};
template <>
struct ColumnKind<std::int64_t> {
  static constexpr const char* sqlType = "INTEGER";
  static constexpr bool notNull = true;
  static Value toValue(std::int64_t v) { return v; }
  static bool readInto(std::int64_t& to, const Statement& s, int i) {
    to = s.int64(i);
    return to != 0 || !s.isNull(i);
  }
};
template <>
struct ColumnKind<std::optional<std::int64_t>> {
  static constexpr const char* sqlType = "INTEGER";
  static constexpr bool notNull = false;
  static Value toValue(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(nullptr); }
  static bool readInto(std::optional<std::int64_t>& to, const Statement& s, int i) {
    to = s.optInt64(i);
    return true;
  }
};
template <>
struct ColumnKind<bool> {
  static constexpr const char* sqlType = "INTEGER";
  static constexpr bool notNull = true;
  static Value toValue(bool v) { return std::int64_t{v ? 1 : 0}; }
  static bool readInto(bool& to, const Statement& s, int i) {
    to = s.int64(i) != 0;
    return to || !s.isNull(i);
  }
};
template <>
struct ColumnKind<std::optional<bool>> {
  static constexpr const char* sqlType = "INTEGER";
  static constexpr bool notNull = false;
  static Value toValue(const std::optional<bool>& v) { return v ? Value(std::int64_t{*v ? 1 : 0}) : Value(nullptr); }
  static bool readInto(std::optional<bool>& to, const Statement& s, int i) {
    readField(to, s, i);
    return true;
  }
};

// The field name a row's JSON and text forms use: the column's name in
// lowerCamelCase ("blob_sha256" is "blobSha256").
std::string fieldName(std::string_view column);

template <class Row, class T>
struct Column {
  std::string name;
  T Row::*member;
  std::optional<std::string> defaultSql;  // an SQL literal

  ColumnDef definition() const {
    ColumnDef c{name, ColumnKind<T>::sqlType, ColumnKind<T>::notNull, defaultSql, {}};
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>) {
      c.check = "\"" + name + "\" IN (0, 1)";
    }
    return c;
  }
};

template <class Row, class T>
Column<Row, T> column(std::string name, T Row::*member) {
  return {std::move(name), member, std::nullopt};
}
template <class Row, class T>
Column<Row, T> column(std::string name, T Row::*member, std::string defaultSql) {
  return {std::move(name), member, std::move(defaultSql)};
}

void bindValue(Statement& s, int index, const Value& v);

// A key's values as one text, each part marked with its kind and a text
// with its length: two keys give the same text only when their values are
// the same.
void appendKeyPart(std::string& out, std::string_view text);
void appendKeyPart(std::string& out, std::int64_t number);
void appendKeyPart(std::string& out, std::nullptr_t);
Json jsonOf(const Value& v);
std::string textOf(const Value& v);

// The declaration of one table through its row type. Built once and kept:
// every statement text it makes is made once too.
template <class Row>
class Table {
 public:
  template <class... Ts>
  Table(std::string name, std::string rowName, std::vector<std::string> primaryKey, Column<Row, Ts>... columns)
      : rowName_(std::move(rowName)) {
    sameValues_ = [members = std::tuple{columns.member...}](const Row& a, const Row& b) {
      return std::apply([&](auto... m) { return ((a.*m == b.*m) && ...); }, members);
    };
    // Reads every column; the first NOT NULL one that held NULL, or -1.
    readRow_ = [members = std::tuple{columns.member...}](Row& row, const Statement& s, int first) {
      int missing = -1;
      int i = first;
      const auto one = [&](auto m) {
        if (!ColumnKind<std::decay_t<decltype(row.*m)>>::readInto(row.*m, s, i) && missing < 0) missing = i - first;
        ++i;
      };
      std::apply([&](auto... m) { (one(m), ...); }, members);
      return missing;
    };
    bindRow_ = [members = std::tuple{columns.member...}](Statement& s, const Row& row) {
      std::apply(
          [&](auto... m) {
            int i = 0;
            (s.bind(++i, row.*m), ...);
          },
          members);
    };
    def_.name = std::move(name);
    def_.primaryKey = std::move(primaryKey);
    (add(std::move(columns)), ...);
    std::string names, marks, updates;
    for (const ColumnDef& c : def_.columns) {
      names += (names.empty() ? "" : ", ") + quoted(c.name);
      marks += marks.empty() ? "?" : ", ?";
      if (!isKey(c.name)) updates += (updates.empty() ? "" : ", ") + quoted(c.name) + " = excluded." + quoted(c.name);
    }
    selectList_ = names;
    insert_ = "INSERT INTO " + def_.name + " (" + names + ") VALUES (" + marks + ")";
    std::string key;
    for (const auto& k : def_.primaryKey) {
      for (std::size_t i = 0; i < def_.columns.size(); ++i) {
        if (def_.columns[i].name == k) keyColumns_.push_back(i);
      }
      key += (key.empty() ? "" : ", ") + quoted(k);
      keyWhere_ += (keyWhere_.empty() ? "" : " AND ") + quoted(k) + " = ?";
    }
    find_ = select() + " WHERE " + keyWhere_;
    insertIfAbsent_ = insert_ + " ON CONFLICT DO NOTHING";
    upsert_ = insert_ + " ON CONFLICT (" + key + ") DO " + (updates.empty() ? "NOTHING" : "UPDATE SET " + updates);
  }

  const TableDef& definition() const { return def_; }
  const std::string& name() const { return def_.name; }
  const std::string& rowName() const { return rowName_; }
  std::size_t size() const { return def_.columns.size(); }
  const ColumnDef& columnAt(std::size_t i) const { return def_.columns[i]; }
  // "a, b, c", or with a table prefix "p.a, p.b, p.c", for reading rows of a join.
  std::string columnList(std::string_view prefix = {}) const {
    if (prefix.empty()) return selectList_;
    std::string out;
    for (const ColumnDef& c : def_.columns) out += (out.empty() ? "" : ", ") + std::string(prefix) + "." + quoted(c.name);
    return out;
  }
  // "SELECT <columns> FROM <table>", for a reader to add its WHERE to.
  std::string select() const { return "SELECT " + selectList_ + " FROM " + def_.name; }
  const std::string& keyWhere() const { return keyWhere_; }  // "a = ? AND b = ?"
  const std::string& findStatement() const { return find_; }
  const std::string& insertStatement() const { return insert_; }
  const std::string& upsertStatement() const { return upsert_; }
  const std::string& insertIfAbsentStatement() const { return insertIfAbsent_; }

  // The row from the result row's columns first .. first + size() - 1. A
  // NOT NULL column that reads as NULL is broken data.
  Row read(const Statement& s, int first = 0) const {
    Row row{};
    readInto(row, s, first);
    return row;
  }
  // The same into a row already made, every column's member written: its
  // texts reuse the room they have, for a list read into rows kept in place.
  void readInto(Row& row, const Statement& s, int first = 0) const {
    if (const int missing = readRow_(row, s, first); missing >= 0) {
      throw FormatError(def_.name + "." + def_.columns[static_cast<std::size_t>(missing)].name + " is NULL");
    }
  }
  // The row's values in column order.
  std::vector<Value> values(const Row& row) const {
    std::vector<Value> out;
    out.reserve(getters_.size());
    for (const auto& get : getters_) out.push_back(get(row));
    return out;
  }
  // The column index of a member; raises for a member the table does not list.
  template <class T>
  std::size_t indexOf(T Row::*member) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (const auto* m = std::get_if<T Row::*>(&members_[i].member); m != nullptr && *m == member) return i;
    }
    throw ArgumentError(def_.name + ": member is not a column");
  }
  template <class T>
  static Value valueOf(const T& value) {
    return ColumnKind<T>::toValue(value);
  }
  // The row's key as one text (see appendKeyPart), in key order.
  std::string keyOf(const Row& row) const {
    std::string key;
    for (std::size_t i : keyColumns_) keyParts_[i](key, row);
    return key;
  }
  // The key as a caller gives it, when every part has its column's own kind
  // (a text for a TEXT column, a whole number for an INTEGER one): only then
  // is it compared as SQLite compares it.
  template <class... Keys>
  std::optional<std::string> keyFrom(const Keys&... key) const {
    if (sizeof...(Keys) != keyColumns_.size()) return std::nullopt;
    std::string out;
    bool exact = true;
    std::size_t i = 0;
    (
        [&](const auto& k) {
          const bool isText = def_.columns[keyColumns_[i++]].type == "TEXT";
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_convertible_v<const K&, std::string_view>) {
            appendKeyPart(out, std::string_view(k));
            exact = exact && isText;
          } else if constexpr (std::is_integral_v<K> && !std::is_same_v<K, bool>) {
            appendKeyPart(out, static_cast<std::int64_t>(k));
            exact = exact && !isText;
          } else {
            exact = false;
          }
        }(key),
        ...);
    if (!exact) return std::nullopt;
    return out;
  }
  // Whether two rows hold the same value in every column.
  bool sameValues(const Row& a, const Row& b) const { return sameValues_(a, b); }
  // Binds the row's values in column order from parameter 1, as bindValue
  // binds them.
  void bindRow(Statement& s, const Row& row) const { bindRow_(s, row); }

 private:
  struct Member {
    std::variant<std::string Row::*, std::optional<std::string> Row::*, std::int64_t Row::*,
                 std::optional<std::int64_t> Row::*, bool Row::*, std::optional<bool> Row::*>
        member;
  };
  static std::string quoted(const std::string& name) { return "\"" + name + "\""; }
  static void appendPart(std::string& key, const std::string& v) { appendKeyPart(key, std::string_view(v)); }
  static void appendPart(std::string& key, std::int64_t v) { appendKeyPart(key, v); }
  static void appendPart(std::string& key, bool v) { appendKeyPart(key, std::int64_t{v ? 1 : 0}); }
  template <class T>
  static void appendPart(std::string& key, const std::optional<T>& v) {
    if (v) appendPart(key, *v);
    else appendKeyPart(key, nullptr);
  }
  bool isKey(const std::string& name) const {
    for (const auto& k : def_.primaryKey) {
      if (k == name) return true;
    }
    return false;
  }
  template <class T>
  void add(Column<Row, T> c) {
    def_.columns.push_back(c.definition());
    T Row::*m = c.member;
    members_.push_back(Member{m});
    getters_.push_back([m](const Row& row) { return ColumnKind<T>::toValue(row.*m); });
    keyParts_.push_back([m](std::string& key, const Row& row) { appendPart(key, row.*m); });
  }

  TableDef def_;
  std::string rowName_;
  std::vector<std::size_t> keyColumns_;
  std::vector<Member> members_;
  std::function<int(Row&, const Statement&, int)> readRow_;
  std::vector<std::function<Value(const Row&)>> getters_;
  std::vector<std::function<void(std::string&, const Row&)>> keyParts_;
  std::function<bool(const Row&, const Row&)> sameValues_;
  std::function<void(Statement&, const Row&)> bindRow_;
  std::string selectList_, insert_, insertIfAbsent_, upsert_, keyWhere_, find_;
};

template <class Row>
const Table<Row>& tableOf() {
  return Row::table();
}

// The rows of one table a connection keeps while Database::keepRows is on:
// each known key (its text, see Table::keyOf) with its row, or with nothing
// when no row is under it.
template <class Row>
struct KeptRowsOf : Database::KeptRows {
  static constexpr std::size_t kMost = 20000;  // then it starts again, empty
  std::unordered_map<std::string, std::optional<Row>> byKey;
};

template <class Row>
KeptRowsOf<Row>* keptRowsOf(Database& db) {
  if (!db.keepingRows()) return nullptr;
  const Table<Row>& t = tableOf<Row>();
  auto* kept = static_cast<KeptRowsOf<Row>*>(db.keptRows(t.name(), &t));
  if (kept == nullptr || kept->byKey.size() >= KeptRowsOf<Row>::kMost) {
    auto fresh = std::make_unique<KeptRowsOf<Row>>();
    fresh->owner = &t;
    kept = fresh.get();
    db.keepRowsOf(t.name(), std::move(fresh));
  }
  return kept;
}

enum class WriteKind { insert, upsert, insertIfAbsent };

// Runs one of the table's whole-row statements over the row's values; true
// when a row was written. While the connection keeps rows, a row already
// known to be stored as given, or known to be present for an insert if
// absent, costs no statement.
template <class Row>
bool write(Database& db, const std::string& statement, const Row& row, WriteKind kind) {
  const Table<Row>& t = tableOf<Row>();
  KeptRowsOf<Row>* kept = keptRowsOf<Row>(db);
  std::string key;
  if (kept != nullptr) {
    key = t.keyOf(row);
    auto it = kept->byKey.find(key);
    if (it != kept->byKey.end() && it->second) {
      if (kind == WriteKind::insertIfAbsent) return false;
      if (kind == WriteKind::upsert && t.sameValues(*it->second, row)) return true;
    }
  }
  Statement s = db.prepareKeepingRows(statement);
  t.bindRow(s, row);
  s.run();
  const bool written = kind != WriteKind::insertIfAbsent || db.changes() > 0;
  if (kept != nullptr) {
    // Nothing written by an insert if absent: a row is under the key, or
    // under another unique column's value.
    if (written) kept->byKey.insert_or_assign(std::move(key), row);
    else kept->byKey.erase(key);
  }
  return written;
}

// A plain insert: a row already under the key is a ConstraintError.
template <class Row>
void insert(Database& db, const Row& row) {
  write(db, tableOf<Row>().insertStatement(), row, WriteKind::insert);
}

// Inserts the row, or overwrites every column of the row under its key.
template <class Row>
void upsert(Database& db, const Row& row) {
  write(db, tableOf<Row>().upsertStatement(), row, WriteKind::upsert);
}

// Inserts the row unless one is under its key already; true when inserted.
template <class Row>
bool insertIfAbsent(Database& db, const Row& row) {
  return write(db, tableOf<Row>().insertIfAbsentStatement(), row, WriteKind::insertIfAbsent);
}

// The row under the key (its values in key order), placeholders included.
template <class Row, class... Keys>
std::optional<Row> find(Database& db, const Keys&... key) {
  const Table<Row>& t = tableOf<Row>();
  KeptRowsOf<Row>* kept = keptRowsOf<Row>(db);
  std::optional<std::string> known = kept != nullptr ? t.keyFrom(key...) : std::nullopt;
  if (known) {
    if (auto it = kept->byKey.find(*known); it != kept->byKey.end()) return it->second;
  }
  Statement s = db.prepare(t.findStatement());
  s.bindAll(key...);
  std::optional<Row> row;
  if (s.step()) row = t.read(s);
  if (known) kept->byKey.insert_or_assign(std::move(*known), row);
  return row;
}

// Every row the statement returns; its columns are the table's, in order.
template <class Row>
std::vector<Row> readAll(Statement& s) {
  std::vector<Row> out;
  while (s.step()) out.push_back(tableOf<Row>().read(s));
  return out;
}

// Each field under its lowerCamelCase name, with the value as stored.
template <class Row>
Json toJson(const Row& row) {
  const Table<Row>& t = tableOf<Row>();
  Json out = Json::object();
  std::vector<Value> v = t.values(row);
  for (std::size_t i = 0; i < v.size(); ++i) out[fieldName(t.columnAt(i).name)] = jsonOf(v[i]);
  return out;
}

// "Recall(visitId: V-1, satisfiedByVisitId: null)".
template <class Row>
std::string describe(const Row& row) {
  const Table<Row>& t = tableOf<Row>();
  std::string out = t.rowName() + "(";
  std::vector<Value> v = t.values(row);
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += (i == 0 ? "" : ", ") + fieldName(t.columnAt(i).name) + ": " + textOf(v[i]);
  }
  return out + ")";
}

// Combines every field in column order.
template <class Row>
std::size_t hashOf(const Row& row) {
  std::size_t h = 0;
  for (const Value& v : tableOf<Row>().values(row)) {
    const std::size_t one = std::visit(
        [](const auto& x) -> std::size_t {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::nullptr_t>) return 0x9e3779b9u;
          else return std::hash<X>{}(x);
        },
        v);
    h ^= one + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

// Some columns of a row: each slot absent or given (a nullable one possibly
// as null). An update writes the given slots only; an insert refuses when a
// NOT NULL column without a default is absent, naming its field.
template <class Row>
class Companion {
 public:
  template <class T, class V>
  Companion& set(T Row::*member, V&& value) {
    slots_[tableOf<Row>().indexOf(member)] = Table<Row>::valueOf(T(std::forward<V>(value)));
    return *this;
  }
  bool has(std::size_t column) const { return slots_.contains(column); }

  // The given slots by column name.
  std::map<std::string, Value> toColumns() const {
    std::map<std::string, Value> out;
    for (const auto& [i, v] : slots_) out.emplace(tableOf<Row>().columnAt(i).name, v);
    return out;
  }
  // The field names of the required columns left absent, in column order.
  std::vector<std::string> missing() const {
    const Table<Row>& t = tableOf<Row>();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const ColumnDef& c = t.columnAt(i);
      if (c.notNull && !c.defaultSql && !slots_.contains(i)) out.push_back(fieldName(c.name));
    }
    return out;
  }

  void insert(Database& db) const {
    check();
    const Table<Row>& t = tableOf<Row>();
    std::string names, marks;
    for (const auto& [i, v] : slots_) {
      names += (names.empty() ? "\"" : ", \"") + t.columnAt(i).name + "\"";
      marks += marks.empty() ? "?" : ", ?";
    }
    // The kept rows of the table do not know the defaults the insert fills.
    db.keepRowsOf(t.name(), nullptr);
    Statement s = db.prepareKeepingRows("INSERT INTO " + t.name() + " (" + names + ") VALUES (" + marks + ")");
    int n = 0;
    for (const auto& [i, v] : slots_) bindValue(s, ++n, v);
    s.run();
  }
  // Writes the given slots on the row under the key (its values in key order).
  template <class... Keys>
  void update(Database& db, const Keys&... key) const {
    if (slots_.empty()) return;
    const Table<Row>& t = tableOf<Row>();
    std::string sets;
    for (const auto& [i, v] : slots_) sets += (sets.empty() ? "\"" : ", \"") + t.columnAt(i).name + "\" = ?";
    if (db.keepingRows()) forgetKey(db, key...);
    Statement s = db.prepareKeepingRows("UPDATE " + t.name() + " SET " + sets + " WHERE " + t.keyWhere());
    int n = 0;
    for (const auto& [i, v] : slots_) bindValue(s, ++n, v);
    (s.bind(++n, key), ...);
    s.run();
  }

 private:
  // A required column can hold no null: its member's type has none.
  void check() const {
    std::vector<std::string> absent = missing();
    if (absent.empty()) return;
    std::string names;
    for (const auto& a : absent) names += (names.empty() ? "" : ", ") + a;
    throw ArgumentError(tableOf<Row>().name() + ": missing " + names);
  }

  // The row under the key is read again next time; a key not given in its
  // columns' kinds may name any row, so then the table's are all forgotten,
  // as are those another row type keeps of the table.
  template <class... Keys>
  static void forgetKey(Database& db, const Keys&... key) {
    const Table<Row>& t = tableOf<Row>();
    auto* kept = static_cast<KeptRowsOf<Row>*>(db.keptRows(t.name(), &t));
    std::optional<std::string> known = t.keyFrom(key...);
    if (kept != nullptr && known) kept->byKey.erase(*known);
    else db.keepRowsOf(t.name(), nullptr);
  }

  std::map<std::size_t, Value> slots_;
};

}  // namespace morvanta::rows
