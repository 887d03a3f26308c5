#pragma once

// What a delegate paints in a row of a long list so that it looks as the
// kit's widgets do, without a widget per row.
#include <QRect>
#include <QString>

#include "host/facility_branding.h"

class QFont;
class QKeyEvent;
class QPainter;
class QPushButton;

namespace morvanta::inline ui {

// Drawn by the style with the button's own style sheet: it looks as the kit's
// button does, without being one. `look` is a hidden button of the kit.
void paintKitButton(QPainter* painter, QPushButton* look, const QRect& at);
// A rounded label on a tint of the colour, its text in `ink`, as the kit's
// tags, chips and pills are.
void paintTintedLabel(QPainter* painter, const QRect& at, const QString& text, const QFont& font, Argb colour,
                      double tint, qreal radius, Argb ink);

// The keys a list of painted rows answers: the menu key or Shift+F10 lists
// the current row's actions; Return or Enter does its first.
bool asksForRowActions(const QKeyEvent* event);
bool asksToOpenRow(const QKeyEvent* event);

}  // namespace morvanta::ui
