#pragma once

// The receipt codes of anonymous reports: drawn once, shown once, and kept
// only as a hash that a code typed later is compared with.
#include <string>
#include <string_view>

#include "ids/ulid.h"

namespace morvanta::inline governance {

// Twelve symbols of the ULID alphabet, each from one byte of `random`.
std::string drawReceiptCode(const UlidGenerator::RandomSource& random);
// "XXXX-XXXX-XXXX".
std::string groupedReceiptCode(std::string_view code);
// The lower-case hexadecimal SHA-256 of the code without its white space and
// dashes, upper-cased, with O read as 0 and I and L as 1 (no code holds
// them): the same for every way the code may be typed or read out.
std::string receiptHashOf(std::string_view typed);

}  // namespace morvanta::governance
