/*
 * Paints a patient table cell in one of two forms, chosen by what the model answers for the status
 * role: a cell with a status becomes a coloured chip, and another gets an avatar, a name and
 * perhaps a detail line. The base class never paints, so background, rule and text are all drawn
 * here. The painter is shared between cells, so both paths must restore what was saved. sizeHint
 * reads the same detail role as paint, which keeps the height in step with the number of lines.
 */
#include "features/patients/patient_line_delegate.h"

#include <QPainter>
#include <QPainterPath>
#include <QTableView>

#include "theming/theme.h"
#include "widgets/component_rules.h"

namespace morvanta::inline patients {

namespace {
constexpr int kAvatar = 30;
}

void PatientLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  // Fills the copy with the index's own font, palette and state; the drawing below relies on them.
  initStyleOption(&opt, index);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Selection is tested first, so a selected row keeps its colour under the mouse.
  if (opt.state & QStyle::State_Selected) {
    painter->fillRect(opt.rect, qColour(colour::hover));
  } else if (opt.state & QStyle::State_MouseOver) {
    painter->fillRect(opt.rect, qColour(colour::paleWash));
  }
  const QRect r = opt.rect.adjusted(8, 0, -8, 0);
  // The table's rule under every cell, this one too.
  if (opt.widget && qobject_cast<const QTableView*>(opt.widget)) {
    painter->setPen(qColour(colour::rule));
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
  }

  const QVariant status = index.data(kStatusRole);
  // Validity, not content, decides: an empty status string would still be painted as a chip.
  if (status.isValid()) {
    const ChipLook look = statusChipLook(status.toString().toStdString());
    QFont f = opt.font;
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    const QString label = QString::fromStdString(look.label);
    // Eight pixels of padding on each side: a 40-pixel label makes a chip 56 wide. The radius of
    // 10 is half the height of 20, so the ends are fully round.
    const int w = QFontMetrics(f).horizontalAdvance(label) + 16;
    const QRect chip(r.left(), r.center().y() - 10, w, 20);
    QColor tint = qColour(look.colour);
    tint.setAlphaF(0.14);
    QPainterPath path;
    path.addRoundedRect(QRectF(chip), 10, 10);
    painter->fillPath(path, tint);
    painter->setFont(f);
    painter->setPen(qColour(darkened(look.colour)));
    painter->drawText(chip, Qt::AlignCenter, label);
    // The early return needs its own restore, or the chip's font and pen would carry over into the
    // next cell.
    painter->restore();
    return;
  }

  const QString initials = index.data(kInitialsRole).toString();
  const QRect avatar(r.left(), r.center().y() - kAvatar / 2, kAvatar, kAvatar);
  QColor tint = opt.palette.color(QPalette::Highlight);
  tint.setAlphaF(0.12);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(avatar), kAvatar / 6.0, kAvatar / 6.0);
  painter->fillPath(shape, tint);
  QFont small = opt.font;
  small.setPixelSize(11);
  small.setWeight(QFont::DemiBold);
  painter->setFont(small);
  painter->setPen(opt.palette.color(QPalette::Highlight));
  painter->drawText(avatar, Qt::AlignCenter, initials);

  // The name starts 40 pixels in: the 30-pixel avatar and a gap of 10.
  const QRect text = r.adjusted(kAvatar + 10, 0, 0, 0);
  QFont name = opt.font;
  name.setWeight(QFont::DemiBold);
  const QString detail = index.data(kDetailRole).toString();
  const QFontMetrics nm(name);
  painter->setFont(name);
  painter->setPen(qColour(colour::ink));
  const QString shown = nm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
  if (detail.isEmpty()) {
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
  } else {
    QFont d = opt.font;
    d.setPixelSize(12);
    const QFontMetrics dm(d);
    // Centres both lines as one block. With line heights of 16 and 14 and the gap of 2 the block
    // is 32 high, so it starts 16 above the middle.
    const int top = text.center().y() - (nm.height() + dm.height() + 2) / 2;
    painter->drawText(QRect(text.left(), top, text.width(), nm.height()), Qt::AlignLeft, shown);
    painter->setFont(d);
    painter->setPen(qColour(status::slate));
    painter->drawText(QRect(text.left(), top + nm.height() + 2, text.width(), dm.height()), Qt::AlignLeft,
                      dm.elidedText(detail, Qt::ElideRight, text.width()));
  }
  painter->restore();
}

QSize PatientLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool twoLines = !index.data(kDetailRole).toString().isEmpty();
  return {QStyledItemDelegate::sizeHint(option, index).width(), twoLines ? 48 : 44};
}

}  // namespace morvanta::patients
