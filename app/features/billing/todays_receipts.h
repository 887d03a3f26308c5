#pragma once

// Today's receipts on the cashier's desk. A busy desk issues hundreds a day
// and every sync pass brings more, so the rows are items of one table view,
// painted by a delegate, rather than a widget each; a reload changes only
// the rows that changed, and the selection and the place stay.
// The mouse uses a row's controls as buttons; by keyboard Enter opens the
// patient and the menu key (or Shift+F10) lists the row's actions.
#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <optional>
#include <string>
#include <vector>

#include "billing/billing_rows.h"
#include "shell/status_colours.h"

class QPushButton;

namespace morvanta::inline billing {

enum class ReceiptAction { openPatient, reprint, voidReceipt };

// What one row shows besides the receipt itself.
struct TodaysReceipt {
  Receipt receipt;
  QString patient;
  bool mayVoid = false;
  bool operator==(const TodaysReceipt&) const = default;
};

class TodaysReceiptsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { cNumber, cTime, cPatient, cMethod, cAmount, cStatus, cActions, kColumns };
  // kKeyRole: the row's key, "billing.receipt.<receipt id>"; kColourRole: the status tag's colour.
  enum Role { kKeyRole = Qt::UserRole + 1, kColourRole };

  explicit TodaysReceiptsModel(QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Brings the rows to `lines` by receipt: the rows gone are removed, the new
  // ones inserted where they stand, the others changed in place.
  void setLines(std::vector<TodaysReceipt> lines);
  const TodaysReceipt& line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
  // The row of the receipt; -1 for none.
  int rowOf(const std::string& receiptId) const;

 private:
  std::vector<TodaysReceipt> lines_;
};

// The controls a row shows in its last column, in the order they stand.
std::vector<ReceiptAction> receiptControls(const TodaysReceipt& line);
// The key a row's action carries, as a widget of its own would.
QString receiptActionKey(const TodaysReceipt& line, ReceiptAction action);

class TodaysReceiptsDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TodaysReceiptsDelegate(QWidget* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where each control of the row stands within its actions cell.
  std::vector<std::pair<ReceiptAction, QRect>> controlsIn(const QRect& cell, const TodaysReceipt& line) const;
  // The patient's name as it stands within its cell: the part that opens the patient.
  QRect patientIn(const QRect& cell, const QStyleOptionViewItem& option, const TodaysReceipt& line) const;

 private:
  QPushButton* look(ReceiptAction action) const;
  void paintTag(QPainter* painter, const QRect& cell, const QString& text, Argb colour) const;

  QPushButton* printer_;
  QPushButton* void_;
};

// The table, as tall as its rows: the page around it scrolls.
class TodaysReceiptsView : public QTableView {
  Q_OBJECT
 public:
  explicit TodaysReceiptsView(QWidget* parent = nullptr);

  TodaysReceiptsModel* lines() const { return model_; }
  void setLines(std::vector<TodaysReceipt> lines);
  // Where the control with the key stands in the viewport, on whichever row:
  // "billing.reprint.<id>", "billing.void.<id>" or "billing.receipt.patient.<id>".
  std::optional<QRect> controlRect(const QString& key) const;
  // The selected receipt; none while no row is selected.
  std::optional<std::string> selectedReceipt() const;
  void showActions(int row);

 signals:
  void acted(const std::string& receiptId, ReceiptAction action);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // The action under the point of the viewport; none over a row's plain cells.
  std::optional<std::pair<int, ReceiptAction>> actionAt(const QPoint& at) const;
  QStyleOptionViewItem optionAt(const QModelIndex& index) const;
  void fit();

  TodaysReceiptsModel* model_;
  TodaysReceiptsDelegate* delegate_;
  // Too narrow for the columns that stay: the table scrolls sideways.
  bool sideways_ = false;
};

}  // namespace morvanta::billing
