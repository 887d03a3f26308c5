#pragma once

// The doctor's queue as one table: a busy department holds hundreds of
// patients, so the rows are items of one view, painted by a delegate, rather
// than widgets each. A row's name and actions answer a click; by keyboard,
// Enter opens the consultation and the menu key (or Shift+F10) lists the
// row's actions.
#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/facility_branding.h"

class QPushButton;

namespace morvanta::inline consulting {

enum class DoctorQueueAction { patient, inRoom, consult, done };

// What one row shows, worked out once when the queue is read.
struct QueueLine {
  struct TagLook {
    QString text;
    Argb colour = 0;
    QString key;
    bool operator==(const TagLook&) const = default;
  };
  std::string entryId;
  std::string visitId;
  std::string patientId;
  QString number;
  QString ticket;
  std::optional<QString> hospitalNumber;  // none: the patient is still syncing
  std::optional<QString> name;            // none: not on this device yet
  std::vector<TagLook> tags;
  QString ageSex;
  QString visit;
  QString wait;
  QString status;
  Argb statusColour = 0;
  bool emergency = false;
  bool open = false;    // waiting, called or in the room
  bool inRoom = false;  // "In room" gone, its place kept
  QString askName;      // who "Done" asks about
  bool operator==(const QueueLine&) const = default;
};

class QueueLinesModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { cNumber, cTicket, cHospitalNumber, cPatient, cAgeSex, cVisit, cWait, cStatus, cAction, kColumns };
  // kKeyRole: "consulting.row.<entry>"; kControlKeysRole: the keys of the
  // row's controls, in the order they stand.
  enum Role { kKeyRole = Qt::UserRole + 1, kControlKeysRole };

  explicit QueueLinesModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  // The rows as read again: the rows kept at both ends stay, those between
  // are removed and inserted, a kept row that changed is told as changed.
  void setLines(std::vector<QueueLine> lines);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  const QueueLine& line(int at) const { return lines_[static_cast<std::size_t>(at)]; }
  // The row of the entry; -1 for none.
  int rowOf(const std::string& entryId) const;

 private:
  std::vector<QueueLine> lines_;
};

// The actions a row offers, in the order its buttons stand; the name's first
// where there is one. "In room" is left out once the patient is in the room.
std::vector<DoctorQueueAction> queueActions(const QueueLine& line);
// The key a row's control carries, as a widget of its own would.
QString queueControlKey(const QueueLine& line, DoctorQueueAction action);

class QueueLinesDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit QueueLinesDelegate(QWidget* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where each control of the row stands within its cell's rectangle: the
  // name in the patient's cell, the buttons in the action's.
  std::vector<std::pair<DoctorQueueAction, QRect>> controlsIn(const QRect& cell, const QueueLine& line, int column) const;
  // The row's height with its patient cell that wide.
  int heightAt(int patientWidth, const QueueLine& line) const;
  // The name as the cell shows it, cut at its end to the cell's width.
  QString nameShown(const QRect& cell, const QueueLine& line) const;
  // The least width of the action column: its widest row of buttons.
  int actionsWidth() const;
  // As wide as the longest ticket of these lines, and never narrower than its column.
  int ticketsWidth(const QueueLinesModel& model) const;

 signals:
  void acted(int row, DoctorQueueAction action);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 private:
  QPushButton* look(DoctorQueueAction action, bool open) const;
  QSize buttonSize(DoctorQueueAction action, bool open) const;
  // The tags' rectangles, flowing under the name within the width.
  std::vector<QRect> tagRects(const QRect& cell, const QueueLine& line) const;
  QRect nameRect(const QRect& cell, const QueueLine& line) const;
  // The bottom of the name's rectangle, which its text's width does not move.
  int nameBottom(const QRect& cell, const QueueLine& line) const;

  QWidget* view_;
  QPushButton* inRoom_;
  QPushButton* consult_;
  QPushButton* done_;
  QPushButton* again_;
  // Each ticket of the lines last measured, and its width.
  mutable QHash<QString, int> ticketWidths_;
};

// The table, as tall as its rows: the page around it scrolls. Narrower than
// its columns, the lesser columns give way in the order given, and then the
// table scrolls sideways.
class QueueLinesView : public QTableView {
  Q_OBJECT
 public:
  explicit QueueLinesView(QWidget* parent = nullptr);

  QueueLinesModel* lines() const { return model_; }
  QueueLinesDelegate* delegate() const { return delegate_; }
  void setLines(std::vector<QueueLine> lines);
  // The columns given way at the current width.
  const std::vector<int>& hiddenColumns() const { return hidden_; }
  // Where the control that carries the key stands in the viewport; none when
  // no row has it.
  std::optional<QRect> controlRect(const QString& key) const;
  // The row's actions as a menu under the row.
  void showActions(int row);
  QString nameAsShown(int row) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void acted(int row, DoctorQueueAction action);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The columns shown and their widths at the viewport's width, the rows'
  // heights at the patient's width, and the table as tall as they are.
  void fit();

  QueueLinesModel* model_;
  QueueLinesDelegate* delegate_;
  std::vector<int> hidden_;
  bool fitting_ = false;
  // The rows' heights as last fitted, at that patient's width.
  bool heightsFitted_ = false;
  int fittedWidth_ = 0;
  int rowsHeight_ = 0;
  // The widest ticket's column as last measured, until the lines change.
  std::optional<int> ticketsWidth_;
};

}  // namespace morvanta::consulting
