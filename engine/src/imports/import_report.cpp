/*
 * Carries import report rows to JSON and back and counts them for the summary. reportText writes
 * the rows as one array, each with its duplicates nested inside, and the fromJson functions
 * rebuild a row from its object, filling in defaults for missing keys. The keys, choice names and
 * status words are a stored format, so both directions have to change together. The counts walk
 * the rows afresh on each call.
 */
#include "imports/import_report.h"

#include <algorithm>

#include "core/json.h"

namespace morvanta::inline imports {

Json ImportDuplicate::toJson() const {
  Json j = Json::object();
  j["patient_id"] = patientId;
  j["hospital_number"] = hospitalNumber;
  j["name"] = name;
  j["rank"] = rank;
  j["evidence"] = evidence;
  return j;
}

// The defaults cover missing keys. A key that is present with a value of the wrong type, null
// included, makes the JSON library throw.
ImportDuplicate ImportDuplicate::fromJson(const Json& map) {
  return ImportDuplicate{map.value("patient_id", ""), map.value("hospital_number", ""), map.value("name", ""),
                         map.value("rank", 0.0), map.value("evidence", "")};
}

// These names are written into reports, so renaming one would make rows already stored fall back
// to registerAnyway when read.
std::string nameOf(DuplicateChoice choice) {
  switch (choice) {
    case DuplicateChoice::skip: return "skip";
    case DuplicateChoice::registerAnyway: return "registerAnyway";
    case DuplicateChoice::merge: return "merge";
  }
  // Reached just for a value outside the enumerators.
  return "registerAnyway";
}

std::optional<DuplicateChoice> duplicateChoiceNamed(const std::string& name) {
  // Searches through nameOf, so each spelling stands in one place. A new choice has to join this
  // list as well as the switch, or it could be written but not read back.
  for (DuplicateChoice c : {DuplicateChoice::skip, DuplicateChoice::registerAnyway, DuplicateChoice::merge}) {
    if (nameOf(c) == name) return c;
  }
  return std::nullopt;
}

Json ImportRowReport::toJson() const {
  Json j = Json::object();
  j["line"] = line;
  j["row_key"] = rowKey;
  j["name"] = name;
  j["messages"] = messages;
  Json dups = Json::array();
  for (const ImportDuplicate& d : duplicates) dups.push_back(d.toJson());
  j["duplicates"] = std::move(dups);
  j["choice"] = nameOf(choice);
  j["status"] = status;
  j["held_patient_id"] = textOrNull(heldPatientId);
  j["hospital_number"] = textOrNull(hospitalNumber);
  j["consumes_block_number"] = consumesBlockNumber;
  j["opening_balance_kobo"] = openingBalanceKobo;
  j["merge_target_id"] = textOrNull(mergeTargetId);
  // Left out when unset, unlike the optional texts above, which are written as null.
  if (samePersonAsLine) j["same_person_as_line"] = *samePersonAsLine;
  return j;
}

ImportRowReport ImportRowReport::fromJson(const Json& map) {
  ImportRowReport r;
  r.line = map.value("line", 0);
  r.rowKey = map.value("row_key", "");
  r.name = map.value("name", "");
  if (map.contains("messages") && map["messages"].is_array()) {
    for (const Json& m : map["messages"]) {
      // Entries of the wrong type are passed over, here and among the duplicates, so one bad
      // element does not lose the row.
      if (m.is_string()) r.messages.push_back(m.get<std::string>());
    }
  }
  if (map.contains("duplicates") && map["duplicates"].is_array()) {
    for (const Json& d : map["duplicates"]) {
      if (d.is_object()) r.duplicates.push_back(ImportDuplicate::fromJson(d));
    }
  }
  // A missing or unknown choice becomes registerAnyway. The names must match exactly, so "Skip" is
  // unknown.
  r.choice = duplicateChoiceNamed(map.value("choice", "")).value_or(DuplicateChoice::registerAnyway);
  r.status = map.value("status", "");
  r.heldPatientId = textAt(map, "held_patient_id");
  r.hospitalNumber = textAt(map, "hospital_number");
  r.consumesBlockNumber = map.value("consumes_block_number", false);
  // The default's type decides the type read, so a plain 0 would read the amount as an int and
  // spoil larger balances.
  r.openingBalanceKobo = map.value("opening_balance_kobo", std::int64_t{0});
  r.mergeTargetId = textAt(map, "merge_target_id");
  // Set just from a whole JSON number; null, text or 3.0 leaves it unset.
  if (map.contains("same_person_as_line") && map["same_person_as_line"].is_number_integer()) {
    r.samePersonAsLine = map["same_person_as_line"].get<int>();
  }
  return r;
}

// The status is always replaced, but no value for the target or the choice means keep the old one,
// so a merge target cannot be cleared this way.
ImportRowReport ImportRowReport::copyWith(std::string newStatus, std::optional<std::string> mergeTarget,
                                          std::optional<DuplicateChoice> newChoice) const {
  ImportRowReport copy = *this;
  copy.status = std::move(newStatus);
  if (mergeTarget) copy.mergeTargetId = std::move(mergeTarget);
  if (newChoice) copy.choice = *newChoice;
  return copy;
}

namespace {
template <class P>
std::int64_t countOf(const std::vector<ImportRowReport>& rows, P p) {
  return static_cast<std::int64_t>(std::count_if(rows.begin(), rows.end(), p));
}
}  // namespace

std::int64_t ImportReport::rowsWithErrors() const {
  return countOf(rows, [](const ImportRowReport& r) { return r.hasError(); });
}
// Counts rows, not matches: a row with three duplicates that also repeats another line of the file
// adds 1.
std::int64_t ImportReport::duplicatesFound() const {
  return countOf(rows, [](const ImportRowReport& r) { return !r.duplicates.empty() || r.samePersonAsLine; });
}
// A row with an error is left out even if it is marked as consuming a number.
std::int64_t ImportReport::numbersToConsume() const {
  return countOf(rows, [](const ImportRowReport& r) { return r.consumesBlockNumber && !r.hasError(); });
}
std::int64_t ImportReport::rowsAlreadyHeld() const {
  return countOf(rows, [](const ImportRowReport& r) { return r.status == "held"; });
}
// Rows merged into an existing patient count as committed, as well as newly created ones.
std::int64_t ImportReport::rowsCommitted() const {
  return countOf(rows, [](const ImportRowReport& r) { return r.status == "created" || r.status == "merged"; });
}

// Keeps the order of the rows, and gives "[]" when there are none.
std::string reportText(const std::vector<ImportRowReport>& rows) {
  Json all = Json::array();
  for (const ImportRowReport& r : rows) all.push_back(r.toJson());
  return all.dump();
}

}  // namespace morvanta::imports
