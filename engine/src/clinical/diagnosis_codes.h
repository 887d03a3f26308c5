#pragma once

// Every recorded diagnosis code, one row each, under its code trimmed and
// upper-cased, so that the records holding a code or its sub-codes are found
// by a range of one index rather than by reading every note. Derived from the
// stored rows: the clinical projector keeps those of notes and problems, the
// ward projector those of discharge summaries, each rewriting a record's rows
// from the record as it stands, so that any order of events ends the same.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace morvanta {
class Schema;
}  // namespace morvanta

namespace morvanta::inline clinical {

struct DiagnosisCode {
  std::string kind;  // "note", "problem" or "discharge"
  std::string sourceId;
  std::int64_t position = 0;  // among the record's diagnoses, from 0
  std::string patientId;
  std::string code;     // as recorded
  std::string codeKey;  // the code trimmed and upper-cased
  std::string term;
  std::string at;  // when written, added or discharged
};

void declareDiagnosisCodes(Schema& schema);

// A record's rows rewritten from its stored row; none for a placeholder
// (no time yet), a record not stored, or diagnoses that do not read.
void keepNoteDiagnosisCodes(Database& db, const std::string& noteId);
void keepProblemDiagnosisCodes(Database& db, const std::string& problemId);
void keepDischargeDiagnosisCodes(Database& db, const std::string& admissionId);

// One row as the walk reads it; its texts are valid only during the call.
struct DiagnosisCodeView {
  std::string_view kind;
  std::string_view sourceId;
  std::int64_t position = 0;
  std::string_view patientId;
  std::string_view code;
  std::string_view codeKey;
  std::string_view term;
  std::string_view at;
};

// The rows of those kinds whose key starts with one of the prefixes, each
// once (a superset of what a code rule matches: the caller judges).
std::vector<DiagnosisCode> diagnosisCodesUnder(Database& db, const std::vector<std::string_view>& kinds,
                                               const std::vector<std::string>& prefixes);
// The same rows handed over one at a time, copying nothing.
void visitDiagnosisCodesUnder(Database& db, const std::vector<std::string_view>& kinds,
                              const std::vector<std::string>& prefixes,
                              const std::function<void(const DiagnosisCodeView&)>& visit);

}  // namespace morvanta::clinical
