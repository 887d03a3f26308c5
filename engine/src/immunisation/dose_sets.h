#pragma once

// Each patient's doses kept as one row, `immunisation_dose_sets`, in the
// card's order (given_at, then dose id): the clinic decides who is due from
// one row a child rather than a row a dose, and builds the cards of those
// due from the same row. The immunisation projector keeps it with the doses;
// a replay works it all out once at its end.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "db/database.h"
#include "immunisation/immunisation_rows.h"

namespace morvanta {

// The columns of `ImmunisationDose::kColumns`, each a view into the kept
// text: a null one has no data, an empty one has.
constexpr std::size_t kDoseFields = 19;
using PackedDose = std::array<std::string_view, kDoseFields>;

// The patient's set made again from the doses: none when the patient has no
// dose left.
void keepDoseSet(Database& db, const std::string& patientId);
// Every set made again from the doses, in one pass.
void keepEveryDoseSet(Database& db);

// The next dose of a set's text into `out`, moving `in` past it; false at
// the end. A text this build did not write raises FormatError.
bool nextPackedDose(std::string_view& in, PackedDose& out);
// The dose as `ImmunisationDose::readInto` reads it from the table.
void readPackedDose(ImmunisationDose& row, const PackedDose& fields);

}  // namespace morvanta
