#pragma once

// How every screen writes money, dates, clock times, durations and sizes, and
// reads an amount typed by a user. Times are written in the facility's local
// time once its offset is known, so that a screen and the document it lists
// agree; until then in the machine's local time zone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta {

// "-₦1,250.00" style; kobo are a 64-bit count.
std::string formatNaira(std::int64_t kobo);
// The same without ".00" for a whole amount ("₦1,250", "₦1,250.50"), as a
// sentence says a sum.
std::string formatNairaShort(std::int64_t kobo);
// Kobo of a typed amount ("1,250", "₦ 12.5"); none for anything unreadable,
// a sign, a third decimal or a whole part too large for the count.
std::optional<std::int64_t> parseNaira(std::string_view text);

// The facility's offset from UTC, in minutes, that the formatters below
// write local times in; none writes them in the machine's time zone.
void setFacilityUtcOffset(std::optional<int> minutes);
std::optional<int> facilityUtcOffset();

std::string formatClock(Instant instant);      // 2:05 PM
// The same clock from a 24-hour hour and minute already in local time.
std::string clockOf(int hour, int minute);     // 14, 5 -> 2:05 PM
std::string formatShortDate(Instant instant);  // 7 Mar 2026
std::string formatLongDate(Instant instant);   // Saturday, 7 March 2026
std::string formatDateTime(Instant instant);   // 7 Mar 2026, 2:05 PM
// A stored "YYYY-MM-DD" day as it is, any other stored time in local time; a
// text that does not read is returned unchanged.
std::string formatDateOnly(std::string_view stored);

std::string formatAge(std::chrono::microseconds elapsed);     // 3 mins ago
std::string formatUntil(std::chrono::microseconds remaining); // in 2 days
std::string formatBytes(std::int64_t bytes);                  // 1.5 KB

}  // namespace morvanta
