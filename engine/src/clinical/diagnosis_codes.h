#pragma once

// Every recorded diagnosis code, one row each, under its code trimmed and
// upper-cased, so that the records holding a code or its sub-codes are found
// by a range of one index rather than by reading every note. Derived from the
// stored rows: the clinical projector keeps those of notes and problems, the
// ward projector those of discharge summaries, each rewriting a record's rows
// from the record as it stands, so that any order of events ends the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace morvanta {

class Schema;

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

// The rows of those kinds whose key starts with one of the prefixes, each
// once (a superset of what a code rule matches: the caller judges).
std::vector<DiagnosisCode> diagnosisCodesUnder(Database& db, const std::vector<std::string_view>& kinds,
                                               const std::vector<std::string>& prefixes);

}  // namespace morvanta
