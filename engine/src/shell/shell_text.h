#pragma once

// Small text helpers the shell's screens share.

#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta {

std::string joinedWith(const std::vector<std::string>& parts, const char* separator);
// A stored time as an instant; none for a text that does not read, which
// tells nothing about when something happened.
std::optional<Instant> storedInstant(const std::optional<std::string>& text);

}  // namespace morvanta
