#pragma once

// Colours that mean the same on every screen, free of the UI toolkit so that
// the plain decisions can name them.

#include "host/facility_branding.h"

namespace morvanta::status {

inline constexpr Argb green = 0xFF22C55E;  // good, paid, online
inline constexpr Argb amber = 0xFFF59E0B;  // attention, part paid, behind
inline constexpr Argb red = 0xFFEF4444;    // error, unpaid, stale
inline constexpr Argb blue = 0xFF1E88E5;   // information, pay after
inline constexpr Argb slate = 0xFF475569;  // neutral, secondary text
inline constexpr Argb purple = 0xFF7C3AED; // in the laboratory, booked

}  // namespace morvanta::status
