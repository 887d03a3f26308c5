#pragma once

// The app's named colours: every screen takes its colours from here or from
// the status colours, never writes one of its own. Free of the UI toolkit, so
// that the plain rules can name them too.

#include "host/facility_branding.h"
#include "shell/status_colours.h"

namespace morvanta::inline ui::colour {

// Text, from the darkest.
inline constexpr Argb ink = 0xFF0F172A;       // headings and body text
inline constexpr Argb inkSoft = 0xFF334155;   // a field's label
inline constexpr Argb muted = 0xFF64748B;     // captions, hints, a line under a figure
inline constexpr Argb faint = 0xFF94A3B8;     // what is voided, disabled or empty
// Lines and grounds.
inline constexpr Argb fieldBorder = 0xFFCBD5E1;
inline constexpr Argb rule = 0xFFE2E8F0;       // a card's border, a rule between lines
inline constexpr Argb wash = 0xFFF1F5F9;       // a chip's or a header's ground
inline constexpr Argb paleWash = 0xFFF8FAFC;   // every other line of a list
inline constexpr Argb page = 0xFFF4F7FB;       // the page behind the cards
inline constexpr Argb hover = 0xFFEEF4FB;      // the line or button under the pointer
inline constexpr Argb cool = 0xFFEEF2F7;
inline constexpr Argb white = 0xFFFFFFFF;
inline constexpr Argb charcoal = 0xFF282828;
inline constexpr Argb shadow = 0x46000000;  // black at 27 %, under a page on the preview
// Amber beyond the status amber: text on a pale ground, and the grounds.
inline constexpr Argb amberStrong = 0xFFD97706;
inline constexpr Argb amberDeep = 0xFFB45309;
inline constexpr Argb amberDeepest = 0xFF92400E;
inline constexpr Argb amberWash = 0xFFFFFBEB;
inline constexpr Argb amberTint = 0xFFFEF3C7;
// Red beyond the status red.
inline constexpr Argb redSoft = 0xFFFCA5A5;
inline constexpr Argb redWash = 0xFFFEF2F2;
inline constexpr Argb redTint = 0xFFFEF6F6;   // the red at 4 % over white
inline constexpr Argb redStrong = 0xFFDC2626;
inline constexpr Argb redDeep = 0xFF7F1D1D;
inline constexpr Argb alarm = 0xFFC81E1E;     // a printed or drawn warning mark
// Blues and the navy of the brand's panels.
inline constexpr Argb blueWash = 0xFFE3F0FC;
inline constexpr Argb blueTint = 0xFFEFF6FF;
inline constexpr Argb skyWash = 0xFFE0F2FE;
inline constexpr Argb blueDeep = 0xFF155E9E;
inline constexpr Argb navySoft = 0xFF123A6B;
inline constexpr Argb navy = 0xFF0B1F3A;
// Greens and teals.
inline constexpr Argb greenDeep = 0xFF14532D;
inline constexpr Argb greenStrong = 0xFF16A34A;
inline constexpr Argb teal = 0xFF0F766E;
inline constexpr Argb tealDeep = 0xFF0B534D;

}  // namespace morvanta::ui::colour
