/*
 * Rebuilds and searches the diagnosis_codes table. Each keep function gives keepFrom a query and a
 * small decoder; keepFrom reads the source row and passes patient, time and codes to rewrite,
 * which replaces that record's rows. Searches go through visitDiagnosisCodesUnder, which walks key
 * ranges, and diagnosisCodesUnder copies what it hands over. The two sides share only the
 * database, so a source row must be stored before its keep function is called.
 */
#include "clinical/diagnosis_codes.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "core/json.h"
#include "core/text.h"
#include "db/schema.h"

namespace morvanta::inline clinical {
namespace {

struct Coded {
  std::string code;
  std::string term;
};

// A missing or non-text member reads as empty, so a diagnosis without a code still gets a row,
// under an empty key.
std::string memberText(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The list's object elements; anything not JSON or not a list gives none.
std::vector<Coded> codedIn(const Json& list) {
  std::vector<Coded> out;
  if (!list.is_array()) return out;
  for (const Json& d : list) {
    // Skipped elements take no position: [5, {"icd10_code": "J45"}] puts J45 at position 0.
    if (d.is_object()) out.push_back({memberText(d, "icd10_code"), memberText(d, "term")});
  }
  return out;
}

std::optional<Json> parsedOrNone(const std::string& text) {
  try {
    return parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void rewrite(Database& db, std::string_view kind, const std::string& sourceId, const std::string& patientId,
             const std::string& at, const std::vector<Coded>& codes) {
  // Deleted by record, not by code, since the old codes may no longer be in the list. This comes
  // before the test of the time, so a record without one also loses its earlier rows.
  db.prepare("DELETE FROM diagnosis_codes WHERE kind = ? AND source_id = ?").bindAll(kind, sourceId).run();
  if (at.empty()) return;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    db.prepare(
          "INSERT INTO diagnosis_codes (code_key, kind, source_id, position, patient_id, code, term, at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(upperCase(trimWhiteSpaceView(codes[i].code)), kind, sourceId, static_cast<std::int64_t>(i),
                 patientId, codes[i].code, codes[i].term, at)
        .run();
  }
}

// The record's patient, time and codes from its row (columns 0, 1 and the
// rest, as `codes` reads them); a record not stored has none.
void keepFrom(Database& db, std::string_view kind, const std::string& sourceId, const char* sql,
              const std::function<std::vector<Coded>(const Statement&)>& codes) {
  Statement s = db.prepare(sql);
  s.bind(1, sourceId);
  if (s.step()) {
    rewrite(db, kind, sourceId, s.text(0), s.text(1), codes(s));
  } else {
    // The empty time makes rewrite stop after its delete.
    rewrite(db, kind, sourceId, "", "", {});
  }
}

}  // namespace

void declareDiagnosisCodes(Schema& schema) {
  // Kept in key order: a code's records are one range of the table itself.
  TableDef codes{"diagnosis_codes",
                 {textNotNull("code_key"), textNotNull("kind"), textNotNull("source_id"), integerNotNull("position"),
                  textNotNull("patient_id"), textNotNull("code"), textNotNull("term"), textNotNull("at")},
                 {"code_key", "kind", "source_id", "position"},
                 {}};
  // code_key must stay first in the key for the prefix ranges to work; position is last so that a
  // record listing one code twice keeps both rows.
  codes.withoutRowid = true;
  schema.declare(std::move(codes));
}

void keepNoteDiagnosisCodes(Database& db, const std::string& noteId) {
  keepFrom(db, "note", noteId, "SELECT patient_id, written_at, diagnoses FROM clinical_notes WHERE note_id = ?",
           [](const Statement& s) {
             const std::optional<Json> list = parsedOrNone(s.text(2));
             return list ? codedIn(*list) : std::vector<Coded>();
           });
}

// Status is not read, so a resolved problem keeps its code. The single code is at position 0.
void keepProblemDiagnosisCodes(Database& db, const std::string& problemId) {
  keepFrom(db, "problem", problemId,
           "SELECT patient_id, added_at, icd10_code, term FROM problems WHERE problem_id = ?",
           [](const Statement& s) { return std::vector<Coded>{{s.text(2), s.text(3)}}; });
}

// An admission lacking a summary or a discharge time yields no row from this query, which clears
// its codes just as an unknown id does.
void keepDischargeDiagnosisCodes(Database& db, const std::string& admissionId) {
  keepFrom(db, "discharge", admissionId,
           "SELECT patient_id, discharged_at, summary FROM admissions "
           "WHERE admission_id = ? AND summary IS NOT NULL AND discharged_at IS NOT NULL",
           [](const Statement& s) {
             const std::optional<Json> summary = parsedOrNone(s.text(2));
             if (!summary || !summary->is_object()) return std::vector<Coded>();
             const auto it = summary->find("diagnoses");
             return it != summary->end() ? codedIn(*it) : std::vector<Coded>();
           });
}

std::vector<DiagnosisCode> diagnosisCodesUnder(Database& db, const std::vector<std::string_view>& kinds,
                                               const std::vector<std::string>& prefixes) {
  std::vector<DiagnosisCode> out;
  visitDiagnosisCodesUnder(db, kinds, prefixes, [&](const DiagnosisCodeView& r) {
    // The copies are needed because the views point into the statement's current row, which the
    // next step replaces.
    out.push_back({std::string(r.kind), std::string(r.sourceId), r.position, std::string(r.patientId),
                   std::string(r.code), std::string(r.codeKey), std::string(r.term), std::string(r.at)});
  });
  return out;
}

void visitDiagnosisCodesUnder(Database& db, const std::vector<std::string_view>& kinds,
                              const std::vector<std::string>& prefixes,
                              const std::function<void(const DiagnosisCodeView&)>& visit) {
  // A prefix that starts with another gives rows that one gives already:
  // with them left out, no row is read twice.
  std::vector<std::string> ranges(prefixes.begin(), prefixes.end());
  std::sort(ranges.begin(), ranges.end());
  // Sorting puts a prefix before its extensions, so comparing with the last one kept is enough:
  // E11, E1, E119 sort to E1, E11, E119 and leave E1. Prefixes are used as given, so they must
  // already be trimmed and upper-cased like the keys.
  ranges.erase(std::unique(ranges.begin(), ranges.end(), [](const std::string& kept, const std::string& next) {
                 return next.starts_with(kept);
               }),
               ranges.end());
  for (const std::string& prefix : ranges) {
    // Keys compare as bytes, and no UTF-8 text holds 0xFF: the range is
    // every key that starts with the prefix.
    Statement s = db.prepare(
        "SELECT kind, source_id, position, patient_id, code, code_key, term, at FROM diagnosis_codes "
        "WHERE code_key >= ? AND code_key < ?");
    // For E11 this takes E11, E11.9 and E119 but not E12.
    s.bindAll(prefix, prefix + '\xFF');
    while (s.step()) {
      const std::string_view kind = s.textView(0);
      // An empty list of kinds therefore visits nothing.
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) continue;
      // Filled by position: the SELECT's column order must follow the members of
      // DiagnosisCodeView, and a swap of two texts would still compile.
      visit({kind, s.textView(1), s.int64(2), s.textView(3), s.textView(4), s.textView(5), s.textView(6),
             s.textView(7)});
    }
  }
}

}  // namespace morvanta::clinical
