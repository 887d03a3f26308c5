#pragma once

// Local days of the facility: "YYYY-MM-DD" at a fixed offset from UTC.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta::inline visits {

// The day the instant falls on at the offset, year padded to four digits.
std::string localDayOf(Instant at, int utcOffsetMinutes);

// A day written exactly "YYYY-MM-DD" that names a real date; none otherwise
// (a 30 February is none, never the 2nd of March).
std::optional<std::chrono::sys_days> parseDay(std::string_view text);
std::string formatDay(std::chrono::sys_days day);

}  // namespace morvanta::visits
