// The one search box (a hospital number, a phone or its last digits, names
// in any order) and the search for possible duplicates of a record.
//
// Texts inside a column (a phone's tail, digits inside a hospital number, a
// word anywhere in a name) are found through the keys kept beside
// `patients`; every row they give is checked again against the column
// itself, so the keys only narrow the rows read and never decide an answer.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <sqlcipher/sqlite3.h>

#include "core/text.h"
#include "registry/patient_registry.h"

namespace morvanta::inline registry {
namespace {

// A gram's rows are counted up to this many when the rarest gram of a
// query's words is chosen; one- and two-letter words with fewer than
// kShortWords rows of grams are answered from them, commoner ones by the
// names in their order.
constexpr std::int64_t kGramCount = 2000;
constexpr std::int64_t kShortWords = 3000;
constexpr std::int64_t kDuplicateRowsPerQuery = 200;

const std::string& patientColumns() {
  static const std::string kColumns = [] {
    std::string out;
    std::string_view all = Patient::kColumns;
    while (!all.empty()) {
      const std::size_t comma = all.find(',');
      std::string_view column = all.substr(0, comma);
      while (!column.empty() && column.front() == ' ') column.remove_prefix(1);
      out += (out.empty() ? "p." : ", p.") + std::string(column);
      all = comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
    }
    return out;
  }();
  return kColumns;
}

std::string selectFromPatients() { return "SELECT " + patientColumns() + " FROM patients p "; }

// The least text above every text that begins with `prefix`.
std::string pastPrefix(std::string prefix) {
  // UTF-8 never holds 0xFF, so the last byte can always go one up.
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

bool startsLikeHospitalNumber(std::string_view upper) {
  if (upper.starts_with("PROV-")) return true;
  std::size_t run = 0;
  while (run < upper.size() && run <= 8 &&
         ((upper[run] >= 'A' && upper[run] <= 'Z') || (upper[run] >= '0' && upper[run] <= '9'))) {
    ++run;
  }
  return run >= 2 && run <= 8 && run < upper.size() && upper[run] == '/';
}

std::size_t characterCount(std::string_view text) {
  std::size_t n = 0;
  forEachCodePoint(text, [&](char32_t, std::string_view) { ++n; });
  return n;
}

class Gathered {
 public:
  explicit Gathered(std::function<bool(const Patient&)> admits) : admits_(std::move(admits)) {}
  // Each row a query gave, in its order; one already held keeps its place.
  void take(Statement& s) {
    while (s.step()) admit(Patient::read(s));
  }
  void admit(Patient row) {
    if (!admits_(row) || !ids_.insert(row.patientId).second) return;
    rows_.push_back(std::move(row));
  }
  std::size_t size() const { return rows_.size(); }
  const std::vector<Patient>& rows() const { return rows_; }

 private:
  std::function<bool(const Patient&)> admits_;
  std::set<std::string> ids_;
  std::vector<Patient> rows_;
};

// The rows of the rowids, in their order.
std::vector<Patient> rowsOf(Database& db, const std::vector<std::int64_t>& rowids) {
  std::vector<Patient> out;
  for (std::int64_t rowid : rowids) {
    Statement s = db.prepare(selectFromPatients() + "WHERE p.rowid = ?");
    s.bind(1, rowid);
    if (s.step()) out.push_back(Patient::read(s));
  }
  return out;
}

std::vector<std::int64_t> rowids(Statement& s) {
  std::vector<std::int64_t> out;
  while (s.step()) out.push_back(s.int64(0));
  return out;
}

// How many rows a condition on the grams has, counted up to `cap`.
std::int64_t gramRows(Database& db, const std::string& where, const std::vector<std::string>& values,
                      std::int64_t cap) {
  Statement s = db.prepare("SELECT count(*) FROM (SELECT 1 FROM patient_name_grams WHERE " + where + " LIMIT ?)");
  int i = 1;
  for (const std::string& v : values) s.bind(i++, v);
  s.bind(i, cap);
  s.step();
  return s.int64(0);
}

// The rowids of the first `limit` names, in the names' order, whose name
// key holds every word.
std::vector<std::int64_t> namesHolding(Database& db, const std::vector<std::string>& words, std::int64_t limit) {
  std::string filters;
  for (std::size_t i = 0; i < words.size(); ++i) filters += " AND instr(name_key, ?) > 0";
  auto bindWords = [&](Statement& s, int first) {
    for (const std::string& w : words) s.bind(first++, w);
    return first;
  };

  // The rarest trigram of the longer words: its rows come in the names'
  // order, so the walk stops at the limit.
  std::optional<std::string> best;
  std::int64_t fewest = kGramCount;
  for (const std::string& w : words) {
    for (std::size_t i = 0; i + 3 <= w.size(); ++i) {
      const std::string gram = w.substr(i, 3);
      const std::int64_t n = gramRows(db, "gram = ?", {gram}, fewest);
      if (!best || n < fewest) best = gram, fewest = n;
      if (n == 0) return {};
    }
  }
  if (best) {
    Statement s = db.prepare("SELECT row FROM patient_name_grams WHERE gram = ?" + filters +
                             " ORDER BY surname_key, name_key, row LIMIT ?");
    s.bind(1, *best);
    s.bind(bindWords(s, 2), limit);
    return rowids(s);
  }

  // Only words of one or two letters: the grams they begin.
  std::optional<std::string> rarest;
  std::int64_t least = kShortWords;
  for (const std::string& w : words) {
    const std::int64_t n = gramRows(db, "gram >= ? AND gram < ?", {w, pastPrefix(w)}, least);
    if (n < least) rarest = w, least = n;
  }
  if (rarest) {
    Statement s = db.prepare("SELECT DISTINCT surname_key, name_key, row FROM patient_name_grams WHERE gram >= ? AND "
                             "gram < ?" + filters + " ORDER BY 1, 2, 3 LIMIT ?");
    s.bindAll(*rarest, pastPrefix(*rarest));
    s.bind(bindWords(s, 3), limit);
    std::vector<std::int64_t> out;
    while (s.step()) out.push_back(s.int64(2));
    return out;
  }
  // Letters that common: the names in order meet the limit early.
  Statement s = db.prepare("SELECT rowid FROM patients INDEXED BY ix_patients_names WHERE 1" +
                           filters + " ORDER BY surname_key, name_key, rowid LIMIT ?");
  s.bind(bindWords(s, 1), limit);
  return rowids(s);
}

std::string dayText(std::chrono::year_month_day day) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return out;
}

// What the duplicate search reads of a query before it looks.
struct DuplicateAsk {
  std::vector<std::string> words;
  std::optional<std::string> phone;
  std::optional<std::chrono::year_month_day> born;
  // A date of birth alone never searches.
  bool searches() const { return !words.empty() || phone; }
};

DuplicateAsk askOf(const DuplicateQuery& query) {
  DuplicateAsk ask;
  ask.words = nameTokens(query.surname);
  for (std::string& w : nameTokens(query.otherNames)) ask.words.push_back(std::move(w));
  ask.phone = normalisePhone(query.phone);
  if (query.dateOfBirth) {
    if (const std::string dob = trimWhiteSpace(*query.dateOfBirth); !dob.empty()) ask.born = readWrittenDay(dob);
  }
  return ask;
}

std::pair<std::string, std::string> dayAround(std::chrono::year_month_day born) {
  const std::chrono::sys_days day{born};
  return {dayText(std::chrono::year_month_day{day - std::chrono::days{1}}),
          dayText(std::chrono::year_month_day{day + std::chrono::days{1}})};
}

bool keptAsDuplicate(const MatchEvidence& e) {
  const double s = e.nameScore;
  return s >= 0.93 || (e.phoneMatch && s >= 0.72) || (e.dobMatch && s >= 0.85) ||
         (e.phoneMatch && e.dobMatch && s >= 0.55);
}

double duplicateRank(const MatchEvidence& e) { return (e.phoneMatch ? 2 : 0) + (e.dobMatch ? 1 : 0) + e.nameScore; }

}  // namespace

// A candidate as the search for many records scores it.
struct DuplicateLookups::State {
  struct Row {
    std::int64_t rowid = 0;
    std::string patientId;
    std::string surname;
    std::string otherNames;
    std::string phone;
    std::optional<std::string> phoneAlternate;
    std::optional<Instant> born;
    bool admitted = false;  // registered and active
    NameScores::Name name = 0;
  };
  // What the database had written when the rows were read.
  std::int64_t changes = -1;
  std::int64_t dataVersion = -1;
  std::map<std::string, std::vector<std::int64_t>> byPhone, byDay, byStart;
  std::unordered_map<std::int64_t, std::optional<Row>> rows;
  NameScores scores;

  // Forgets the rows when the database has changed since they were read:
  // on this connection (every write counts) or by another.
  void holdFor(Database& db) {
    Statement s = db.prepare("PRAGMA data_version");
    s.step();
    const std::int64_t version = s.int64(0);
    s.reset();
    const std::int64_t now = sqlite3_total_changes64(db.handle());
    if (now == changes && version == dataVersion) return;
    byPhone.clear(), byDay.clear(), byStart.clear(), rows.clear();
    changes = now, dataVersion = version;
  }
};

DuplicateLookups::DuplicateLookups() : state_(std::make_unique<State>()) {}
DuplicateLookups::~DuplicateLookups() = default;

std::vector<PatientSummary> PatientRegistry::search(std::string_view query, std::int64_t limit,
                                                    std::string_view status) {
  const std::string q = trimWhiteSpace(query);
  if (q.empty() || limit < 1) return {};
  Gathered found([&](const Patient& row) {
    return row.registered() && (status == "all" || row.status == status);
  });
  const std::size_t wanted = static_cast<std::size_t>(limit);

  // A hospital number, or the start of one, in any letter case.
  const std::string upper = upperCase(q);
  if (startsLikeHospitalNumber(upper)) {
    if (upper.find_first_of("%_") != std::string::npos) {
      // Wildcards in the query keep their LIKE meaning.
      Statement s = db_.prepare(selectFromPatients() + "WHERE p.hospital_number LIKE ? LIMIT ?");
      s.bindAll(upper + "%", limit);
      found.take(s);
    } else {
      // LIKE without wildcards, as the range of the upper-cased numbers
      // that its index serves.
      Statement s = db_.prepare(selectFromPatients() +
                                "WHERE upper(p.hospital_number) >= ? AND upper(p.hospital_number) < ? LIMIT ?");
      s.bindAll(upper, pastPrefix(upper), limit);
      found.take(s);
    }
  }

  // A phone, its last digits, or digits inside a hospital number.
  std::string digits;
  for (char c : q) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() >= 4 && 2 * digits.size() >= characterCount(q)) {
    if (const std::optional<std::string> phone = normalisePhone(q)) {
      Statement s = db_.prepare(selectFromPatients() + "WHERE p.phone = ?1 OR p.phone_alternate = ?1 LIMIT ?2");
      s.bindAll(*phone, limit);
      found.take(s);
    } else {
      const std::string tail = digits.size() > 10 ? digits.substr(digits.size() - 10) : digits;
      const std::string key = "p" + std::string(tail.rbegin(), tail.rend());
      Statement s = db_.prepare(selectFromPatients() +
                                "WHERE p.rowid IN (SELECT row FROM patient_digit_keys WHERE key >= ?1 AND key < ?2) "
                                "AND (substr(p.phone, -?3) = ?4 OR substr(p.phone_alternate, -?3) = ?4) LIMIT ?5");
      s.bindAll(key, pastPrefix(key), static_cast<std::int64_t>(tail.size()), tail, limit);
      found.take(s);
    }
    if (found.size() < wanted) {
      const std::string key = "h" + digits;
      Statement s = db_.prepare(selectFromPatients() +
                                "WHERE p.rowid IN (SELECT row FROM patient_digit_keys WHERE key >= ?1 AND key < ?2) "
                                "AND instr(p.hospital_number, ?3) > 0 LIMIT ?4");
      s.bindAll(key, pastPrefix(key), digits, limit);
      found.take(s);
    }
  }

  // Names: every word somewhere in the name key, in the names' order.
  const std::vector<std::string> words = nameTokens(q);
  if (!words.empty() && found.size() < wanted) {
    for (Patient& row : rowsOf(db_, namesHolding(db_, words, limit))) found.admit(std::move(row));
  }

  std::vector<PatientSummary> out;
  for (const Patient& row : found.rows()) {
    if (out.size() == wanted) break;
    out.push_back(PatientSummary::fromRow(row));
  }
  return out;
}

std::vector<DuplicateCandidate> PatientRegistry::findPossibleDuplicates(const DuplicateQuery& query) {
  const DuplicateAsk ask = askOf(query);
  const std::vector<std::string>& words = ask.words;
  const std::optional<std::string>& phone = ask.phone;
  const std::optional<std::chrono::year_month_day>& born = ask.born;
  if (!ask.searches()) return {};
  // Each query below gives its rows in the order of the index it walks; the
  // search for many records reads the same indexes in the same order. One
  // read of the file serves them all, rather than a lock taken and given
  // back for each of some hundreds of statements.
  return db_.transaction([&]() -> std::vector<DuplicateCandidate> {
    Gathered found([&](const Patient& row) {
      return row.registered() && row.status == "active" && row.patientId != query.excludePatientId;
    });
    const std::int64_t cap = kDuplicateRowsPerQuery;
    if (phone) {
      Statement s = db_.prepare(selectFromPatients() + "WHERE p.phone = ?1 OR p.phone_alternate = ?1 LIMIT ?2");
      s.bindAll(*phone, cap);
      found.take(s);
    }
    if (born) {
      const auto [from, to] = dayAround(*born);
      Statement s = db_.prepare(selectFromPatients() + "WHERE p.date_of_birth BETWEEN ? AND ? LIMIT ?");
      s.bindAll(from, to, cap);
      found.take(s);
    }
    for (const std::string& w : words) {
      if (w.size() < 3) continue;
      const std::string start = w.substr(0, 3);
      // One query of at most 200 rows, as an OR of the two lookups would
      // give them: the surnames' start first, then a later word's start.
      std::set<std::string> seen;
      std::vector<Patient> rows;
      rows.reserve(static_cast<std::size_t>(cap));
      {
        Statement s = db_.prepare(selectFromPatients() + "WHERE p.surname_key >= ? AND p.surname_key < ? LIMIT ?");
        s.bindAll(start, pastPrefix(start), cap);
        while (s.step()) {
          rows.push_back(Patient::read(s));
          seen.insert(rows.back().patientId);
        }
      }
      if (static_cast<std::int64_t>(rows.size()) < cap) {
        Statement s = db_.prepare("SELECT row FROM patient_name_grams WHERE gram = ? AND instr(name_key, ?) > 0 LIMIT ?");
        s.bindAll(start, " " + start, cap);
        for (Patient& row : rowsOf(db_, rowids(s))) {
          if (static_cast<std::int64_t>(rows.size()) == cap) break;
          if (seen.insert(row.patientId).second) rows.push_back(std::move(row));
        }
      }
      for (Patient& row : rows) found.admit(std::move(row));
    }

    const std::optional<std::string> dobA = born ? std::optional<std::string>(dayText(*born)) : std::nullopt;
    const MatchRecordA a{query.surname, query.otherNames, phone, dobA};
    const std::optional<Instant> bornA = readMatchDate(dobA);
    struct Scored {
      DuplicateCandidate candidate;
      double rank;
    };
    std::vector<Scored> kept;
    for (const Patient& row : found.rows()) {
      const MatchEvidence e =
          matchEvidence(a, bornA, MatchRecordB{row.surname, row.otherNames, row.phone, row.phoneAlternate, row.dateOfBirth});
      if (keptAsDuplicate(e)) kept.push_back({{PatientSummary::fromRow(row), e}, duplicateRank(e)});
    }
    // Equal ranks keep the order in which they were found.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.rank > b.rank; });
    std::vector<DuplicateCandidate> out;
    for (Scored& k : kept) {
      if (static_cast<std::int64_t>(out.size()) >= query.limit) break;
      out.push_back(std::move(k.candidate));
    }
    return out;
  });
}

std::vector<std::vector<DuplicateCandidate>> PatientRegistry::findPossibleDuplicatesOf(
    const std::vector<DuplicateQuery>& queries, DuplicateLookups& lookups) {
  using Row = DuplicateLookups::State::Row;
  std::vector<DuplicateAsk> asks;
  for (const DuplicateQuery& q : queries) asks.push_back(askOf(q));
  const std::int64_t cap = kDuplicateRowsPerQuery;
  DuplicateLookups::State& held = *lookups.state_;
  // One read of the database for them all, and each phone, day and start of
  // a name read once however many records share it, until the next write.
  return db_.transaction([&] {
    held.holdFor(db_);
    auto& byPhone = held.byPhone;
    auto& byDay = held.byDay;
    auto& byStart = held.byStart;
    auto& rows = held.rows;
    const auto rowOf = [&](std::int64_t rowid) -> const Row* {
      auto [it, fresh] = rows.try_emplace(rowid);
      if (fresh) {
        Statement s = db_.prepare(
            "SELECT patient_id, surname, other_names, phone, phone_alternate, date_of_birth, status, registered_at "
            "FROM patients WHERE rowid = ?");
        s.bind(1, rowid);
        if (s.step()) {
          it->second = Row{rowid,          s.text(0), s.text(1), s.text(2), s.text(3), s.optText(4),
                           readMatchDate(s.text(5)), s.text(6) == "active" && !s.text(7).empty()};
          it->second->name = held.scores.name(it->second->surname, it->second->otherNames);
        }
      }
      return it->second ? &*it->second : nullptr;
    };
    const auto phoneRows = [&](const std::string& phone) -> const std::vector<std::int64_t>& {
      auto [it, fresh] = byPhone.try_emplace(phone);
      if (fresh) {
        Statement s = db_.prepare("SELECT p.rowid FROM patients p WHERE p.phone = ?1 OR p.phone_alternate = ?1 LIMIT ?2");
        s.bindAll(phone, cap);
        it->second = rowids(s);
      }
      return it->second;
    };
    const auto dayRows = [&](std::chrono::year_month_day born) -> const std::vector<std::int64_t>& {
      const auto [from, to] = dayAround(born);
      auto [it, fresh] = byDay.try_emplace(from);
      if (fresh) {
        Statement s = db_.prepare("SELECT p.rowid FROM patients p WHERE p.date_of_birth BETWEEN ? AND ? LIMIT ?");
        s.bindAll(from, to, cap);
        it->second = rowids(s);
      }
      return it->second;
    };
    const auto startRows = [&](const std::string& start) -> const std::vector<std::int64_t>& {
      auto [it, fresh] = byStart.try_emplace(start);
      if (!fresh) return it->second;
      std::vector<std::int64_t>& out = it->second;
      {
        Statement s = db_.prepare("SELECT p.rowid FROM patients p WHERE p.surname_key >= ? AND p.surname_key < ? LIMIT ?");
        s.bindAll(start, pastPrefix(start), cap);
        out = rowids(s);
      }
      if (static_cast<std::int64_t>(out.size()) < cap) {
        std::unordered_set<std::int64_t> seen(out.begin(), out.end());
        Statement s = db_.prepare("SELECT row FROM patient_name_grams WHERE gram = ? AND instr(name_key, ?) > 0 LIMIT ?");
        s.bindAll(start, " " + start, cap);
        for (std::int64_t rowid : rowids(s)) {
          if (static_cast<std::int64_t>(out.size()) == cap) break;
          if (rowOf(rowid) && seen.insert(rowid).second) out.push_back(rowid);
        }
      }
      return out;
    };

    std::vector<std::vector<DuplicateCandidate>> answers;
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const DuplicateQuery& query = queries[i];
      const DuplicateAsk& ask = asks[i];
      answers.emplace_back();
      if (!ask.searches()) continue;
      std::vector<const Row*> found;
      std::unordered_set<std::int64_t> taken;
      const auto take = [&](const std::vector<std::int64_t>& ids) {
        for (std::int64_t rowid : ids) {
          const Row* row = rowOf(rowid);
          if (!row || !row->admitted || row->patientId == query.excludePatientId) continue;
          if (taken.insert(rowid).second) found.push_back(row);
        }
      };
      if (ask.phone) take(phoneRows(*ask.phone));
      if (ask.born) take(dayRows(*ask.born));
      for (const std::string& w : ask.words) {
        if (w.size() >= 3) take(startRows(w.substr(0, 3)));
      }

      const std::optional<Instant> bornA = ask.born ? readMatchDate(dayText(*ask.born)) : std::nullopt;
      const NameScores::Name nameA = held.scores.name(query.surname, query.otherNames);
      struct Kept {
        const Row* row;
        MatchEvidence evidence;
        double rank;
      };
      std::vector<Kept> kept;
      for (const Row* row : found) {
        MatchEvidence e;
        e.nameScore = held.scores(nameA, row->name);
        e.phoneMatch = ask.phone && !ask.phone->empty() &&
                       ((!row->phone.empty() && *ask.phone == row->phone) ||
                        (row->phoneAlternate && !row->phoneAlternate->empty() && *ask.phone == *row->phoneAlternate));
        e.dobMatch = matchDatesWithinADay(bornA, row->born);
        if (keptAsDuplicate(e)) kept.push_back({row, e, duplicateRank(e)});
      }
      std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.rank > b.rank; });
      for (const Kept& k : kept) {
        if (static_cast<std::int64_t>(answers.back().size()) >= query.limit) break;
        Statement s = db_.prepare(selectFromPatients() + "WHERE p.rowid = ?");
        s.bind(1, k.row->rowid);
        if (s.step()) answers.back().push_back({PatientSummary::fromRow(Patient::read(s)), k.evidence});
      }
    }
    return answers;
  });
}

}  // namespace morvanta::registry
