/*
 * Paints small icons in a given colour at run time, so no image file is loaded. iconPixmap is
 * where drawing happens: it makes a transparent pixmap at the screen's density, then has paintMark
 * draw the icon's shape or, for an icon without a mark, sets its glyph as text. The icon and label
 * makers both wrap that pixmap. The colour is fixed in the pixels, so a change of colour or size
 * needs a new call.
 */
#include "widgets/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace morvanta::inline ui {
namespace {

// Shapes are given as fractions of the side s, with the origin at the top left, so one set of
// numbers serves every size. Cases change the pen, brush and font without restoring them; a caller
// that goes on drawing with the same painter must set its own.
void paintMark(QPainter& p, Mark mark, const QColor& c, double s) {
  // The stroke grows with the icon but stays at least 1.5 wide: a side of 24 gives 2, while 16
  // would give 1.33 and is raised to 1.5.
  QPen pen(c, std::max(1.5, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF box(s * 0.1, s * 0.1, s * 0.8, s * 0.8);
  switch (mark) {
    case Mark::none:
      break;
    case Mark::info:
    case Mark::errorOutline: {
      p.drawEllipse(box);
      QFont f = p.font();
      f.setPixelSize(static_cast<int>(s * 0.55));
      f.setBold(true);
      p.setFont(f);
      p.drawText(box, Qt::AlignCenter, mark == Mark::info ? "i" : "!");
      break;
    }
    case Mark::lock: {
      // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so 0 and 180 *
      // 16 draw the upper half. That half ends at 0.325 of the side, where the two straight lines
      // take over.
      p.drawArc(QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.45), 0, 180 * 16);
      p.drawLine(QPointF(s * 0.3, s * 0.32), QPointF(s * 0.3, s * 0.45));
      p.drawLine(QPointF(s * 0.7, s * 0.32), QPointF(s * 0.7, s * 0.45));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(s * 0.18, s * 0.45, s * 0.64, s * 0.45), s * 0.06, s * 0.06);
      break;
    }
    case Mark::hourglass: {
      QPainterPath path;
      path.moveTo(s * 0.25, s * 0.12);
      // The outline crosses itself: from the top right it runs to the bottom left, which makes the
      // waist at the centre.
      path.lineTo(s * 0.75, s * 0.12);
      path.lineTo(s * 0.25, s * 0.88);
      path.lineTo(s * 0.75, s * 0.88);
      path.closeSubpath();
      p.drawPath(path);
      p.drawLine(QPointF(s * 0.2, s * 0.12), QPointF(s * 0.8, s * 0.12));
      p.drawLine(QPointF(s * 0.2, s * 0.88), QPointF(s * 0.8, s * 0.88));
      break;
    }
    case Mark::verified:
    case Mark::checkCircle: {
      if (mark == Mark::checkCircle) {
        p.setBrush(c);
        p.drawEllipse(box);
        // The tick lies on a disc already filled with the icon's colour, so it needs another
        // colour to show.
        p.setPen(QPen(Qt::white, pen.widthF(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      } else {
        p.drawEllipse(box);
      }
      QPainterPath tick;
      tick.moveTo(s * 0.3, s * 0.52);
      tick.lineTo(s * 0.45, s * 0.66);
      tick.lineTo(s * 0.72, s * 0.36);
      p.setBrush(Qt::NoBrush);
      p.drawPath(tick);
      break;
    }
    case Mark::people: {
      p.drawEllipse(QRectF(s * 0.2, s * 0.15, s * 0.28, s * 0.28));
      // This box reaches 1.1 of the side, past the pixmap, but the half drawn ends at its middle,
      // 0.8.
      p.drawArc(QRectF(s * 0.06, s * 0.5, s * 0.56, s * 0.6), 0, 180 * 16);
      p.drawEllipse(QRectF(s * 0.56, s * 0.22, s * 0.22, s * 0.22));
      p.drawArc(QRectF(s * 0.48, s * 0.52, s * 0.44, s * 0.5), 0, 180 * 16);
      break;
    }
    case Mark::personSearch: {
      p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.3, s * 0.3));
      p.drawArc(QRectF(s * 0.02, s * 0.5, s * 0.5, s * 0.56), 0, 180 * 16);
      p.drawEllipse(QRectF(s * 0.5, s * 0.45, s * 0.28, s * 0.28));
      p.drawLine(QPointF(s * 0.74, s * 0.7), QPointF(s * 0.9, s * 0.86));
      break;
    }
    case Mark::qrScanner: {
      const double a = s * 0.12, b = s * 0.88, l = s * 0.22;
      // Each entry is a corner and the signs that point inwards from it. For {b, a, -1, 1} the
      // strokes run from (0.88, 0.12) left to (0.66, 0.12) and down to (0.88, 0.34).
      for (auto [x, y, dx, dy] : {std::tuple{a, a, 1, 1}, {b, a, -1, 1}, {a, b, 1, -1}, {b, b, -1, -1}}) {
        p.drawLine(QPointF(x, y), QPointF(x + dx * l, y));
        p.drawLine(QPointF(x, y), QPointF(x, y + dy * l));
      }
      p.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
      break;
    }
    case Mark::search:
      p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.5, s * 0.5));
      // The handle starts on the circle's edge: centre 0.39 plus 0.25 times 0.707 is about 0.57.
      p.drawLine(QPointF(s * 0.57, s * 0.57), QPointF(s * 0.86, s * 0.86));
      break;
    case Mark::bell: {
      QPainterPath bell;
      bell.moveTo(s * 0.2, s * 0.72);
      bell.cubicTo(s * 0.3, s * 0.6, s * 0.26, s * 0.2, s * 0.5, s * 0.18);
      bell.cubicTo(s * 0.74, s * 0.2, s * 0.7, s * 0.6, s * 0.8, s * 0.72);
      bell.closeSubpath();
      p.drawPath(bell);
      p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.18));
      // Starting at 180 degrees gives the lower half, so the clapper hangs below the rim.
      p.drawArc(QRectF(s * 0.4, s * 0.68, s * 0.2, s * 0.16), 180 * 16, 180 * 16);
      break;
    }
    case Mark::printer:
      // The paper in, the body, and the sheet coming out.
      p.drawRect(QRectF(s * 0.3, s * 0.12, s * 0.4, s * 0.22));
      p.drawRoundedRect(QRectF(s * 0.12, s * 0.34, s * 0.76, s * 0.36), s * 0.06, s * 0.06);
      // Set only now, so the sheet coming out is solid and the shapes before it stay outlines.
      p.setBrush(c);
      p.drawRect(QRectF(s * 0.3, s * 0.58, s * 0.4, s * 0.3));
      break;
    case Mark::paperclip: {
      // An outer loop open at the top left, and the inner one inside it.
      QPainterPath clip;
      clip.moveTo(s * 0.62, s * 0.3);
      clip.lineTo(s * 0.62, s * 0.7);
      // Unlike drawArc, arcTo takes whole degrees; the negative sweep goes clockwise, here round
      // the bottom from right to left. It also joins the current point to the arc's start with a
      // line.
      clip.arcTo(QRectF(s * 0.38, s * 0.58, s * 0.24, s * 0.24), 0, -180);
      clip.lineTo(s * 0.38, s * 0.22);
      clip.arcTo(QRectF(s * 0.38, s * 0.08, s * 0.34, s * 0.28), 180, -180);
      clip.lineTo(s * 0.72, s * 0.72);
      clip.arcTo(QRectF(s * 0.28, s * 0.66, s * 0.44, s * 0.26), 0, -180);
      clip.lineTo(s * 0.28, s * 0.34);
      p.drawPath(clip);
      break;
    }
    case Mark::document: {
      // A page with its top right corner folded, and two lines of text.
      QPainterPath page;
      page.moveTo(s * 0.24, s * 0.1);
      page.lineTo(s * 0.56, s * 0.1);
      page.lineTo(s * 0.76, s * 0.3);
      page.lineTo(s * 0.76, s * 0.9);
      page.lineTo(s * 0.24, s * 0.9);
      page.closeSubpath();
      p.drawPath(page);
      p.drawPolyline(QPolygonF({QPointF(s * 0.56, s * 0.1), QPointF(s * 0.56, s * 0.3), QPointF(s * 0.76, s * 0.3)}));
      p.drawLine(QPointF(s * 0.36, s * 0.56), QPointF(s * 0.64, s * 0.56));
      p.drawLine(QPointF(s * 0.36, s * 0.72), QPointF(s * 0.64, s * 0.72));
      break;
    }
    case Mark::addImage: {
      // A picture frame with a hill and a sun, and a plus at its corner.
      p.drawRoundedRect(QRectF(s * 0.1, s * 0.22, s * 0.6, s * 0.6), s * 0.06, s * 0.06);
      p.drawPolyline(QPolygonF({QPointF(s * 0.14, s * 0.74), QPointF(s * 0.34, s * 0.52), QPointF(s * 0.46, s * 0.64),
                                QPointF(s * 0.54, s * 0.56), QPointF(s * 0.68, s * 0.72)}));
      p.drawEllipse(QPointF(s * 0.5, s * 0.38), s * 0.05, s * 0.05);
      p.drawLine(QPointF(s * 0.8, s * 0.08), QPointF(s * 0.8, s * 0.36));
      p.drawLine(QPointF(s * 0.66, s * 0.22), QPointF(s * 0.94, s * 0.22));
      break;
    }
    case Mark::calendar: {
      p.drawRoundedRect(QRectF(s * 0.14, s * 0.2, s * 0.72, s * 0.68), s * 0.08, s * 0.08);
      p.drawLine(QPointF(s * 0.14, s * 0.4), QPointF(s * 0.86, s * 0.4));
      p.drawLine(QPointF(s * 0.34, s * 0.1), QPointF(s * 0.34, s * 0.28));
      p.drawLine(QPointF(s * 0.66, s * 0.1), QPointF(s * 0.66, s * 0.28));
      p.setBrush(c);
      // Without a pen the dots keep their exact size; a stroke would thicken them.
      p.setPen(Qt::NoPen);
      for (double x : {0.32, 0.5, 0.68}) p.drawEllipse(QPointF(s * x, s * 0.6), s * 0.045, s * 0.045);
      break;
    }
    case Mark::clock:
      p.drawEllipse(box);
      p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.5, s * 0.26));
      p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.68, s * 0.6));
      break;
    case Mark::dot:
      p.setBrush(c);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5));
      break;
  }
}

}  // namespace

QPixmap iconPixmap(const Icon& icon, const QColor& colour, int size) {
  // The application's ratio is that of the densest screen. Without an application object it is 1.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  // Must come before the painter is made: drawing then uses logical units, so size 16 at ratio 2
  // fills 32 pixels while the shapes still count to 16.
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's contents are undefined, so it is cleared even when the icon is empty and
  // nothing is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (icon.mark != Mark::none) {
    paintMark(p, icon.mark, colour, size);
  } else if (!icon.glyph.isEmpty()) {
    QFont f = p.font();
    f.setPixelSize(size);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, icon.glyph);
  }
  return pixmap;
}

QIcon coloured(const Icon& icon, const QColor& colour, int size) { return QIcon(iconPixmap(icon, colour, size)); }

// The label comes back without a parent, and the caller must place it in a layout or under a
// widget, which then owns it, as Chip::setLeadingIcon does.
QLabel* iconLabel(const Icon& icon, const QColor& colour, int size) {
  auto* label = new QLabel;
  label->setFixedSize(size, size);
  label->setPixmap(iconPixmap(icon, colour, size));
  // Hidden only: shown before it has a parent, the label would open as a window of its own,
  // and that closes any menu or drop-down list open at the time.
  if (icon.empty()) label->hide();
  return label;
}

}  // namespace morvanta::ui
