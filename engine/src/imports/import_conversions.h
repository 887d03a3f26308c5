#pragma once

// How a row of a patient register saved as CSV becomes a registration form:
// the cell conversions, the row key, the opening balance and the as-at day's
// shape. Nothing here reads the database; the one look-up a row needs (its
// HMO scheme) is handed in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "imports/csv_reader.h"
#include "registry/registration_form.h"

namespace morvanta::inline imports {

// The import's refusal: one sentence for the operator.
class ImportRefused : public Refused {
 public:
  explicit ImportRefused(const std::string& message) : Refused(message) {}
};

namespace import_cells {

// "yes", "y", "true" or "1", in any case.
bool yesWord(std::string_view cell);
// Split at "|", each piece trimmed, empty pieces dropped.
std::vector<std::string> pipeList(std::string_view cell);
// "substance:severity:reaction" items of a pipe list.
std::vector<Allergy> allergyList(std::string_view cell);
// The cell, or none when it is blank.
std::optional<std::string> orNone(std::string_view cell);

}  // namespace import_cells

// The HMO scheme a cell names: its id, or none when no scheme of that name
// or id is on the device.
using SchemeLookup = std::function<std::optional<std::string>(const std::string& cell)>;

// The row's registration form. Raises ImportRefused with the row's message
// for an estimated age that is not a whole number, or an unknown scheme.
RegistrationForm importFormOf(const CsvRow& row, const SchemeLookup& scheme);

// The row's identity across imports: its source_row_key, else "fp:" and a
// fingerprint of its names, date of birth and phone; empty when it has none.
std::string importRowKeyOf(const CsvRow& row);

// The opening_balance_naira cell in kobo: 0 for none, no value when the
// amount cannot be read (a sign, a third decimal, past 64 bits).
std::optional<std::int64_t> openingKoboOf(std::string_view cell);

// "YYYY-MM-DD" in shape only: four digits, "-", two digits, "-", two digits.
bool asAtShape(std::string_view cell);

}  // namespace morvanta::imports
