#pragma once

// The search's keys beside `patients`: kept by the patient projector, read
// by the patient search and the duplicate search.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "registry/patient_rows.h"

namespace morvanta::inline registry {

// Replaces the keys the patient's row had (`before`, as it was before this
// write; none for a new row) with those of its row now. A placeholder has
// none.
void reindexPatientForSearch(Database& db, const std::optional<Patient>& before, const std::string& patientId);
// The same for the row just written under `rowid`, as it is held in memory.
void reindexPatientForSearch(Database& db, const std::optional<Patient>& before, std::int64_t rowid,
                             const Patient& now);
void clearPatientSearch(Database& db);

// The keys of many new rows, gathered and then written in key order, which
// fills the search's trees from one end rather than all over them.
class PatientSearchKeys {
 public:
  void add(std::int64_t rowid, const Patient& row);
  void write(Database& db);

 private:
  struct Names {
    std::string surnameKey, nameKey;
    std::int64_t rowid;
  };
  std::vector<Names> names_;
  // A gram's three bytes in the top three bytes, then the place of its
  // names: in names_ as added, in their order once ranked.
  std::vector<std::uint64_t> grams_;
  std::vector<std::pair<std::string, std::int64_t>> digits_;
};

}  // namespace morvanta::registry
