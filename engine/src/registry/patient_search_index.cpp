#include "registry/patient_search_index.h"

#include <cstdint>
#include <set>

namespace morvanta {
namespace {

struct SearchKeys {
  std::set<std::string> grams;
  std::set<std::string> digits;
};

bool digitsAt(const std::string& text, std::size_t from, std::size_t count) {
  if (from + count > text.size()) return false;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

SearchKeys keysOf(const Patient& row) {
  SearchKeys keys;
  if (!row.registered()) return keys;
  // Two blanks after the key: every letter starts a trigram, the last two too.
  const std::string padded = row.nameKey + "  ";
  for (std::size_t i = 0; i < row.nameKey.size(); ++i) {
    if (padded[i] != ' ') keys.grams.insert(padded.substr(i, 3));
  }
  for (const std::optional<std::string>& phone : {std::optional<std::string>(row.phone), row.phoneAlternate}) {
    if (phone && !phone->empty()) keys.digits.insert("p" + std::string(phone->rbegin(), phone->rend()));
  }
  for (std::size_t i = 0; i < row.hospitalNumber.size(); ++i) {
    if (digitsAt(row.hospitalNumber, i, 4)) keys.digits.insert("h" + row.hospitalNumber.substr(i));
  }
  return keys;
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
    db.prepare("INSERT OR IGNORE INTO patient_name_grams (gram, surname_key, name_key, row) VALUES (?, ?, ?, ?)")
        .bindAll(gram, now.surnameKey, now.nameKey, rowid)
        .run();
  }
  for (const std::string& key : keys.digits) {
    if (old.digits.contains(key)) continue;
    db.prepare("INSERT OR IGNORE INTO patient_digit_keys (key, row) VALUES (?, ?)").bindAll(key, rowid).run();
  }
}

void clearPatientSearch(Database& db) { db.exec("DELETE FROM patient_name_grams; DELETE FROM patient_digit_keys"); }

}  // namespace morvanta
