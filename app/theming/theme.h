#pragma once

// The app's look: a QPalette and one style sheet built from the facility's
// primary colour, and the fonts of its three families.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "host/facility_branding.h"
#include "shell/status_colours.h"
#include "theming/colours.h"

class QWidget;

namespace morvanta::inline ui {

// The navy of a facility that has not chosen its colour.
inline constexpr Argb kUnnamedNavy = colour::navy;

// The colour moved `amount` (0 to 1) of the way toward black.
Argb blendTowardBlack(Argb colour, double amount);
// "#RRGGBB" of a colour (alpha dropped).
QString hexOf(Argb colour);
QColor qColour(Argb colour);

QPalette morvantaPalette(Argb primary = FacilityBranding::kDefaultColour);
QString morvantaStyleSheet(Argb primary = FacilityBranding::kDefaultColour);
// Themes the content with the branding's colour; a later call re-colours it.
void withBranding(QWidget* content, const FacilityBranding& branding);
void applyTheme(QWidget* content, Argb primary = FacilityBranding::kDefaultColour);

// Body text in Inter, headings in Plus Jakarta Sans, figures in JetBrains Mono.
inline const char* const kBodyFamily = "Inter";
inline const char* const kHeadingFamily = "Plus Jakarta Sans";
inline const char* const kMonoFamily = "JetBrains Mono";
QFont headingFont(int pixelSize, int weight);
QFont monoFont(int pixelSize);

// Marks a label with one of the theme's text styles ("display", "headline",
// "title", "body", "small", "mono").
void setTextStyle(QWidget* widget, const char* style);

}  // namespace morvanta::ui
