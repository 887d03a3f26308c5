#pragma once

// A decimal typed into a form, read into whole units of a smaller measure
// (kilograms into grams, degrees into tenths). Toolkit-free.
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvanta {

// The trimmed text as an optionally signed decimal with at most one point,
// times `factor` (a power of ten: 10, 1000), halves away from zero; read
// from the digits, never through a floating-point value. None for anything
// else ("abc", "7,4", "inf") and past 15 digits before the point.
std::optional<std::int64_t> decimalReading(std::string_view typed, std::int64_t factor);

}  // namespace morvanta
