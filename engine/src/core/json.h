#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta {

// Reads JSON text from outside (the wire, the secure store, a table column).
// A "\u" escape of a lone surrogate is read as U+FFFD, so that such a text
// behaves as it does on the other platforms: its canonical bytes carry EF BF BD.
// Malformed text raises FormatError.
Json parseJson(std::string_view text);

// Compact JSON text. Invalid UTF-8 in a text is written as U+FFFD.
std::string dumpJson(const Json& value);

// The text, or JSON null when there is none.
Json textOrNull(const std::optional<std::string>& value);

}  // namespace morvanta
