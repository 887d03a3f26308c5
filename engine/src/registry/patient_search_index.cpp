#include "registry/patient_search_index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace morvanta::inline registry {
namespace {

// Texts in order, each once. A patient has a few dozen, for which a sorted
// list costs less than a tree.
class KeySet {
 public:
  void insert(std::string key) { keys_.push_back(std::move(key)); }
  // Puts the keys inserted in order, dropping repeats.
  void settle() {
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  }
  bool contains(const std::string& key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }
  bool empty() const { return keys_.empty(); }
  std::vector<std::string>::iterator begin() { return keys_.begin(); }
  std::vector<std::string>::iterator end() { return keys_.end(); }
  std::vector<std::string>::const_iterator begin() const { return keys_.begin(); }
  std::vector<std::string>::const_iterator end() const { return keys_.end(); }

 private:
  std::vector<std::string> keys_;
};

struct SearchKeys {
  KeySet grams;
  KeySet digits;
};

bool digitsAt(const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

constexpr const char* kInsertGram =
    "INSERT OR IGNORE INTO patient_name_grams (gram, surname_key, name_key, row) VALUES (?, ?, ?, ?)";
constexpr const char* kInsertDigitKey = "INSERT OR IGNORE INTO patient_digit_keys (key, row) VALUES (?, ?)";

// Every trigram of a name key, each as often as it starts there. Two blanks
// after the key: every letter starts a trigram, the last two too.
template <class Take>
void forEachGram(const std::string& nameKey, Take take) {
  const std::string padded = nameKey + "  ";
  for (std::size_t i = 0; i < nameKey.size(); ++i) {
    if (padded[i] != ' ') take(std::string_view(padded).substr(i, 3));
  }
}

KeySet digitKeysOf(const Patient& row) {
  KeySet digits;
  if (!row.registered()) return digits;
  for (const std::optional<std::string>& phone : {std::optional<std::string>(row.phone), row.phoneAlternate}) {
    if (phone && !phone->empty()) digits.insert("p" + std::string(phone->rbegin(), phone->rend()));
  }
  for (std::size_t i = 0; i < row.hospitalNumber.size(); ++i) {
    if (digitsAt(row.hospitalNumber, i, 4)) digits.insert("h" + row.hospitalNumber.substr(i));
  }
  digits.settle();
  return digits;
}

SearchKeys keysOf(const Patient& row) {
  SearchKeys keys;
  if (!row.registered()) return keys;
  forEachGram(row.nameKey, [&](std::string_view gram) { keys.grams.insert(std::string(gram)); });
  keys.grams.settle();
  keys.digits = digitKeysOf(row);
  return keys;
}

// Inserts `count` rows, many a statement, whose own cost is then shared
// between them; `bind` binds row i's values from parameter p + 1 on.
template <class Bind>
void insertInChunks(Database& db, std::string_view head, std::string_view row, std::size_t count, Bind bind) {
  constexpr std::size_t kRows = 64;
  const auto sqlFor = [&](std::size_t rows) {
    std::string sql(head);
    for (std::size_t i = 0; i < rows; ++i) sql.append(i == 0 ? "" : ", ").append(row);
    return sql;
  };
  std::size_t i = 0;
  if (count >= kRows) {
    Statement s = db.prepare(sqlFor(kRows));
    for (; i + kRows <= count; i += kRows) {
      int p = 0;
      for (std::size_t k = 0; k < kRows; ++k) bind(s, p, i + k);
      s.run();
      s.reset();
    }
  }
  if (i == count) return;
  Statement s = db.prepareOnce(sqlFor(count - i));
  int p = 0;
  for (; i < count; ++i) bind(s, p, i);
  s.run();
}

}  // namespace

void reindexPatientForSearch(Database& db, const std::optional<Patient>& before, const std::string& patientId) {
  Statement s = db.prepare(std::string("SELECT rowid, ") + Patient::kColumns + " FROM patients WHERE patient_id = ?");
  s.bind(1, patientId);
  if (!s.step()) return;
  const std::int64_t rowid = s.int64(0);
  const Patient now = Patient::read(s, 1);
  s.reset();
  reindexPatientForSearch(db, before, rowid, now);
}

void reindexPatientForSearch(Database& db, const std::optional<Patient>& before, std::int64_t rowid,
                             const Patient& now) {
  // Only the keys that differ are written: a fold that leaves the name,
  // phones and number as they were touches none.
  const SearchKeys keys = keysOf(now);
  const SearchKeys old = before ? keysOf(*before) : SearchKeys{};
  const bool sameNames = before && before->surnameKey == now.surnameKey && before->nameKey == now.nameKey;
  for (const std::string& gram : old.grams) {
    if (sameNames && keys.grams.contains(gram)) continue;
    db.prepare("DELETE FROM patient_name_grams WHERE gram = ? AND surname_key = ? AND name_key = ? AND row = ?")
        .bindAll(gram, before->surnameKey, before->nameKey, rowid)
        .run();
  }
  for (const std::string& key : old.digits) {
    if (keys.digits.contains(key)) continue;
    db.prepare("DELETE FROM patient_digit_keys WHERE key = ? AND row = ?").bindAll(key, rowid).run();
  }
  for (const std::string& gram : keys.grams) {
    if (sameNames && old.grams.contains(gram)) continue;
    db.prepare(kInsertGram).bindAll(gram, now.surnameKey, now.nameKey, rowid).run();
  }
  for (const std::string& key : keys.digits) {
    if (old.digits.contains(key)) continue;
    db.prepare(kInsertDigitKey).bindAll(key, rowid).run();
  }
}

void clearPatientSearch(Database& db) { db.exec("DELETE FROM patient_name_grams; DELETE FROM patient_digit_keys"); }

namespace {

// A gram is three bytes; packed above the place of its names, the numbers
// sort as the texts do, bytes compared unsigned, and then by the place.
constexpr int kGramShift = 40;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kGramShift) - 1;

std::uint64_t packGram(std::string_view gram, std::uint64_t place) {
  std::uint64_t packed = 0;
  for (unsigned char c : gram) packed = packed << 8 | c;
  return packed << kGramShift | place;
}

std::string gramOf(std::uint64_t packed) {
  return {static_cast<char>(packed >> 56), static_cast<char>(packed >> 48 & 0xff),
          static_cast<char>(packed >> 40 & 0xff)};
}

}  // namespace

void PatientSearchKeys::add(std::int64_t rowid, const Patient& row) {
  if (!row.registered()) return;
  // The row's grams, each once, packed straight from the name key.
  const auto first = static_cast<std::ptrdiff_t>(grams_.size());
  forEachGram(row.nameKey, [&](std::string_view gram) { grams_.push_back(packGram(gram, names_.size())); });
  if (grams_.begin() + first != grams_.end()) {
    std::sort(grams_.begin() + first, grams_.end());
    grams_.erase(std::unique(grams_.begin() + first, grams_.end()), grams_.end());
    names_.push_back({row.surnameKey, row.nameKey, rowid});
  }
  for (std::string& key : digitKeysOf(row)) digits_.emplace_back(std::move(key), rowid);
}

void PatientSearchKeys::write(Database& db) {
  // In the order of the tables' keys: the names ranked once, each gram's
  // rows then in the order of their names' ranks.
  std::vector<std::size_t> byName(names_.size());
  for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
    const Names& x = names_[a];
    const Names& y = names_[b];
    return std::tie(x.surnameKey, x.nameKey, x.rowid) < std::tie(y.surnameKey, y.nameKey, y.rowid);
  });
  std::vector<std::size_t> rank(names_.size());
  for (std::size_t i = 0; i < byName.size(); ++i) rank[byName[i]] = i;
  for (std::uint64_t& gram : grams_) gram = (gram & ~kPlaceMask) | rank[gram & kPlaceMask];
  std::sort(grams_.begin(), grams_.end());
  std::sort(digits_.begin(), digits_.end());
  insertInChunks(db, "INSERT OR IGNORE INTO patient_name_grams (gram, surname_key, name_key, row) VALUES ",
                 "(?, ?, ?, ?)", grams_.size(), [&](Statement& s, int& p, std::size_t i) {
                   const Names& n = names_[byName[grams_[i] & kPlaceMask]];
                   s.bind(p + 1, gramOf(grams_[i])).bind(p + 2, n.surnameKey).bind(p + 3, n.nameKey).bind(p + 4, n.rowid);
                   p += 4;
                 });
  insertInChunks(db, "INSERT OR IGNORE INTO patient_digit_keys (key, row) VALUES ", "(?, ?)", digits_.size(),
                 [&](Statement& s, int& p, std::size_t i) {
                   s.bind(p + 1, digits_[i].first).bind(p + 2, digits_[i].second);
                   p += 2;
                 });
  names_.clear();
  grams_.clear();
  digits_.clear();
}

}  // namespace morvanta::registry
