/*
 * Paints buttons and tinted labels straight onto a painter and tells which keys act on a row. A
 * button's look is read from a live widget, a label's from the arguments.
 */
#include "widgets/painted_controls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOptionButton>

#include "theming/theme.h"

namespace morvanta::inline ui {

void paintKitButton(QPainter* painter, QPushButton* look, const QRect& at) {
  // A button never shown may not have its style sheet applied yet, and initFrom copies its palette
  // and font.
  look->ensurePolished();
  QStyleOptionButton opt;
  opt.initFrom(look);
  opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  opt.rect = at;
  opt.text = look->text();
  opt.icon = look->icon();
  opt.iconSize = look->iconSize();
  opt.features = look->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
  look->style()->drawControl(QStyle::CE_PushButton, &opt, painter, look);
}

void paintTintedLabel(QPainter* painter, const QRect& at, const QString& text, const QFont& font, Argb colour,
                      double tint, qreal radius, Argb ink) {
  QColor fill = qColour(colour);
  fill.setAlphaF(tint);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(at), radius, radius);
  // Saved and restored so that font, pen and antialiasing do not leak into what the caller paints
  // next.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(shape, fill);
  painter->setFont(font);
  painter->setPen(qColour(ink));
  painter->drawText(at, Qt::AlignCenter, text);
  painter->restore();
}

bool asksForRowActions(const QKeyEvent* event) {
  // F10 counts only with Shift held; the menu key counts with any modifiers.
  return event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier));
}

// Key_Return is the main key, Key_Enter the one on the keypad.
bool asksToOpenRow(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

}  // namespace morvanta::ui
