#pragma once

// Each patient's doses kept as one row, `immunisation_dose_sets`, in the
// card's order (given_at, then dose id), and likewise the patient's growth
// measurements, `immunisation_growth_sets` (measured_at, then id): the clinic
// decides who is due from one row a child rather than a row a dose, and
// builds the cards of those due from the same rows. The immunisation
// projector keeps them with the rows; a replay works them all out once at
// its end.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "db/database.h"
#include "immunisation/immunisation_rows.h"

namespace morvanta::inline immunisation {

// The columns of `ImmunisationDose::table()` (or of
// `GrowthMeasurement::table()`), each a view into the kept text: a null one
// has no data, an empty one has.
constexpr std::size_t kDoseFields = 19;
constexpr std::size_t kGrowthFields = 11;
using PackedDose = std::array<std::string_view, kDoseFields>;
using PackedGrowth = std::array<std::string_view, kGrowthFields>;

// The patient's set made again from the rows: none when the patient has no
// row left.
void keepDoseSet(Database& db, const std::string& patientId);
void keepGrowthSet(Database& db, const std::string& patientId);
// Every set made again from the rows, in one pass over each table.
void keepEveryDoseSet(Database& db);
void keepEveryGrowthSet(Database& db);

// The next row of a set's text into `out`, moving `in` past it; false at the
// end. A text this build did not write raises FormatError.
bool nextPacked(std::string_view& in, std::span<std::string_view> out);
// The row as its table's `readInto` reads it.
void readPackedDose(ImmunisationDose& row, const PackedDose& fields);
void readPackedGrowth(GrowthMeasurement& row, const PackedGrowth& fields);

}  // namespace morvanta::immunisation
