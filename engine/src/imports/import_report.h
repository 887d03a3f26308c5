#pragma once

// What a check or a commit of a patient register says about each row, and
// the two device-local tables that remember runs and the rows they wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta::inline imports {

struct ImportDuplicate {
  std::string patientId;
  std::string hospitalNumber;
  std::string name;
  double rank = 0;
  std::string evidence;

  Json toJson() const;
  static ImportDuplicate fromJson(const Json& map);
};

enum class DuplicateChoice { skip, registerAnyway, merge };
std::string nameOf(DuplicateChoice choice);
// None for a name that is not a choice.
std::optional<DuplicateChoice> duplicateChoiceNamed(const std::string& name);

struct ImportRowReport {
  int line = 0;
  std::string rowKey;
  std::string name;
  std::vector<std::string> messages;
  std::vector<ImportDuplicate> duplicates;
  DuplicateChoice choice = DuplicateChoice::registerAnyway;
  std::string status;
  std::optional<std::string> heldPatientId;
  std::optional<std::string> hospitalNumber;
  bool consumesBlockNumber = false;
  std::int64_t openingBalanceKobo = 0;
  std::optional<std::string> mergeTargetId;
  // An earlier row of the same file with another key but the same name, date
  // of birth and phone: both are registered, and the officer is told.
  std::optional<int> samePersonAsLine;

  bool hasError() const { return !messages.empty(); }
  // The twelve keys in their order, then "same_person_as_line" when there is one.
  Json toJson() const;
  static ImportRowReport fromJson(const Json& map);
  ImportRowReport copyWith(std::string newStatus, std::optional<std::string> mergeTarget = std::nullopt,
                           std::optional<DuplicateChoice> newChoice = std::nullopt) const;
};

struct ImportReport {
  std::string runId;
  std::string fileName;
  std::vector<ImportRowReport> rows;
  std::string status;  // "dry_run" or "committed"

  std::int64_t rowsTotal() const { return static_cast<std::int64_t>(rows.size()); }
  std::int64_t rowsWithErrors() const;
  bool isClean() const { return rowsWithErrors() == 0; }
  // With a possible duplicate in the register or earlier in the file.
  std::int64_t duplicatesFound() const;
  std::int64_t numbersToConsume() const;
  std::int64_t rowsAlreadyHeld() const;
  std::int64_t rowsCommitted() const;
};

// The rows' reports as the run stores them.
std::string reportText(const std::vector<ImportRowReport>& rows);

struct ImportRun {
  std::string runId;
  std::string kind;
  std::string fileName;
  std::string fileBlob;
  std::int64_t rowsTotal = 0;
  std::int64_t rowsCommitted = 0;
  std::string status;
  std::string report;
  std::string startedBy;
  std::string createdAt;
  std::optional<std::string> committedAt;
  std::optional<std::string> eventId;
};

struct ImportRow {
  std::string kind;
  std::string rowKey;
  std::string entityId;
  std::string outcome;  // "registered", "merged" or "skipped"
  std::string runId;
  std::string createdAt;
};

}  // namespace morvanta::imports
