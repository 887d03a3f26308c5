#pragma once

#include <QStyledItemDelegate>

namespace morvanta::inline patients {

// Roles a patient line carries besides its display text (the name).
enum PatientLineRole {
  kInitialsRole = Qt::UserRole + 1,  // the avatar's letters
  kDetailRole,                       // a second, smaller line; none for one line
  kStatusRole,                       // "active" or "merged": painted as a chip
};

// A patient's initials in a 30-pixel avatar, the name in semi-bold cut with
// an ellipsis, and the small detail line below when there is one; a status
// cell is painted as its chip.
class PatientLineDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace morvanta::patients
