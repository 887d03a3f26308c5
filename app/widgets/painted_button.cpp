/*
 * Draws a button's look at any rectangle by filling a style option from the live button and
 * handing it to that button's own style.
 */
#include "widgets/painted_button.h"

#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace morvanta {

void paintButtonLike(QPainter* painter, QPushButton* look, const QRect& at) {
  look->ensurePolished();
  QStyleOptionButton opt;
  opt.initFrom(look);
  // Focus and hover would be those of `look`, not of the row painted.
  opt.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  opt.rect = at;
  opt.text = look->text();
  opt.icon = look->icon();
  opt.iconSize = look->iconSize();
  opt.features = look->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
  look->style()->drawControl(QStyle::CE_PushButton, &opt, painter, look);
}

}  // namespace morvanta
