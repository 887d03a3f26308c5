#pragma once

#include <string>

#include "core/types.h"

namespace morvanta {

// A stored time through one of core/format.h's formatters: empty for an empty
// text, the text itself when it does not read as a time.
std::string storedTime(const std::string& stored, std::string (*format)(Instant));

}  // namespace morvanta
