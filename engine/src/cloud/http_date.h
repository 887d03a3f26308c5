#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta {

// HTTP's Date header: "Sun, 06 Nov 1994 08:49:37 GMT" (IMF-fixdate).
std::string formatHttpDate(Instant instant);
// None for a text of any other form, the obsolete forms included.
std::optional<Instant> parseHttpDate(std::string_view text);

}  // namespace morvanta
