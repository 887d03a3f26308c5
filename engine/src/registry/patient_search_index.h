#pragma once

// The search's keys beside `patients`: kept by the patient projector, read
// by the patient search and the duplicate search.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "registry/patient_rows.h"

namespace morvanta {

// Replaces the keys the patient's row had (`before`, as it was before this
// write; none for a new row) with those of its row now. A placeholder has
// none.
void reindexPatientForSearch(Database& db, const std::optional<Patient>& before, const std::string& patientId);
// The same for the row just written under `rowid`, as it is held in memory.
void reindexPatientForSearch(Database& db, const std::optional<Patient>& before, std::int64_t rowid,
                             const Patient& now);
void clearPatientSearch(Database& db);

}  // namespace morvanta
