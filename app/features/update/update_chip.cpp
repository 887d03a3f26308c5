/*
 * Draws the update pill of the top bar by hand from a small view of the update status. refresh
 * derives the view, hides the chip or sizes it to its text, and asks for a repaint; paintEvent
 * then reads only that stored view and the button's text and font. The width worked out in refresh
 * and the offsets in paintEvent belong together and must change together.
 */
#include "features/update/update_chip.h"

#include <QPainter>
#include <QPainterPath>

#include "support/plain_widgets.h"
#include "theming/theme.h"

namespace morvanta::inline update {

namespace {

constexpr int kIcon = 14;

}  // namespace

UpdateChip::UpdateChip(QWidget* parent) : QPushButton(parent) {
  setObjectName("shell.updateChip");
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  hide();
}

void UpdateChip::refresh(const UpdateStatus& status) {
  chip_ = updateChipOf(status);
  setVisible(chip_.shown);
  // A hidden chip keeps its last text and size; both are set anew when it is next shown.
  if (!chip_.shown) return;
  setText(qs(chip_.text));
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(12);
  setFont(f);
  // For a text 60 wide this gives 60 + 14 + 36 = 110. paintEvent starts the text at 34 and leaves
  // it 66, so it fits with 6 to spare.
  const int width = QFontMetrics(f).horizontalAdvance(text()) + kIcon + 36;
  setFixedSize(width, 30);
  update();
}

void UpdateChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = qColour(chip_.colour);
  QColor tint = colour;
  tint.setAlphaF(0.10);
  QColor outline = colour;
  outline.setAlphaF(0.35);
  // Half a pixel in on each side, so that the outline one pixel wide is not cut off at the
  // widget's edge.
  const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(outline, 1));
  p.setBrush(tint);
  p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

  const QRectF icon(12, (height() - kIcon) / 2.0, kIcon, kIcon);
  if (chip_.progressIcon) {
    // The download's ring: a faint track and the part done.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(outline, 2));
    p.drawEllipse(icon);
    p.setPen(QPen(colour, 2));
    // Qt counts arcs in sixteenths of a degree, and a negative span runs clockwise. From the top,
    // 25 percent gives -1440, a quarter turn.
    const int span = static_cast<int>(-360 * 16 * wholePercent(chip_.progress) / 100.0);
    p.drawArc(icon, 90 * 16, span);
  } else {
    // An upward arrow in a circle.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 1.6));
    p.drawEllipse(icon);
    const QPointF c = icon.center();
    p.drawLine(QPointF(c.x(), c.y() + 4), QPointF(c.x(), c.y() - 4));
    p.drawLine(QPointF(c.x() - 3, c.y() - 1), QPointF(c.x(), c.y() - 4));
    p.drawLine(QPointF(c.x() + 3, c.y() - 1), QPointF(c.x(), c.y() - 4));
  }
  p.setPen(colour);
  p.setFont(font());
  p.drawText(QRectF(icon.right() + 8, 0, width() - icon.right() - 18, height()), Qt::AlignVCenter | Qt::AlignLeft,
             text());
}

}  // namespace morvanta::update
