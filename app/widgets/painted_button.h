#pragma once

#include <QRect>

class QPainter;
class QPushButton;

namespace morvanta {

// Paints `look`, a kit button kept hidden, at `at` with the button's own
// style sheet: a list's row shows the kit's control without a widget of its
// own per row.
void paintButtonLike(QPainter* painter, QPushButton* look, const QRect& at);

}  // namespace morvanta
