#pragma once

#include <string_view>

#include "core/types.h"

namespace morvanta::CanonicalJson {

// The one byte form that every signature covers: no whitespace, object members
// sorted by their UTF-16 code units, texts escaped only below U+0020, integers
// in plain decimal. Doubles and other non-JSON values raise ArgumentError.
Bytes encode(const Json& document);

// Orders two UTF-8 texts as their UTF-16 code unit sequences would be ordered.
// Negative, zero or positive like strcmp.
int compareUtf16(std::string_view a, std::string_view b);

}  // namespace morvanta::CanonicalJson
