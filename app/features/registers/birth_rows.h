#pragma once

// The birth register's rows: a hub lists thousands of babies, so the rows are
// items of one view, painted by a delegate that looks as a record line does,
// rather than a widget each. A row's controls answer a click, and the same
// actions are offered by keyboard: Enter opens the baby's record, the menu
// key (or Shift+F10) lists the row's actions.
#include <QAbstractListModel>
#include <QFont>
#include <QFontMetrics>
#include <QListView>
#include <QStyledItemDelegate>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/registers/registers_rules.h"

class QPushButton;

namespace morvanta::inline registers {

enum class BirthAction { open, notify, certificate, print };

// What one row shows, worked out the first time the row is asked for: a
// hub's register holds thousands, and the list measures them a batch at a
// turn of the event loop.
struct BirthRow {
  QString key;  // "registers.birth.<delivery id>.<baby index>"
  QString title;
  QString subtitle;
  BirthControls controls;
  std::string deliveryId;
  std::int64_t babyIndex = 0;
  std::optional<std::string> babyPatientId;
  // The texts' widths on one line, measured when first laid out, and the
  // row's height at the width it was last measured at.
  mutable int titleAdvance = -1;
  mutable int subtitleAdvance = -1;
  mutable int heightWidth = -1;
  mutable int heightAge = -1;
  mutable int height = 0;
  bool made = false;
};

class BirthRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // kControlKeysRole: the keys of the row's controls, in the order they stand.
  enum Role { kKeyRole = Qt::UserRole + 1, kSubtitleRole, kPillRole, kControlKeysRole };

  // The register is shared with whoever read it, not copied: a hub's holds
  // tens of thousands of entries.
  using Births = std::shared_ptr<const std::vector<BirthEntry>>;

  BirthRowsModel(Births births, bool mayRecord, QObject* parent = nullptr);
  BirthRowsModel(const std::vector<BirthEntry>& births, bool mayRecord, QObject* parent = nullptr);
  // The rows as read again: the rows kept at both ends stay as they are, those
  // between are removed and inserted, and a kept row whose entry changed is
  // told as changed, so that the view keeps its current row and its place.
  // False when nothing changed.
  bool setBirths(Births births, bool mayRecord);
  bool setBirths(const std::vector<BirthEntry>& births, bool mayRecord);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const BirthRow& row(int at) const;
  // The row with the key; -1 for none.
  int rowOf(const QString& key) const;

 private:
  Births births_;
  bool mayRecord_ = false;
  // One for each entry, made from it when first asked for.
  mutable std::vector<BirthRow> rows_;
};

// The actions a row offers, in the order its controls stand; "open" last,
// and only for a baby with a record of its own.
std::vector<BirthAction> birthActions(const BirthRow& row);
// The key a row's control carries, as a widget of its own would: the action's
// name and the baby's record; none for opening the record, the row's own.
QString birthControlKey(const BirthRow& row, BirthAction action);

class BirthRowsDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit BirthRowsDelegate(QWidget* view);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where each control of the row stands within the row's rectangle.
  std::vector<std::pair<BirthAction, QRect>> controlsIn(const QRect& rect, const BirthRow& row) const;
  int heightAt(int width, const BirthRow& row) const;
  int rowHeight(int width, const BirthRowsModel& rows, int at) const;
  bool measured(const BirthRow& row, int width) const { return row.heightAge == measuresAge_ && row.heightWidth == width; }
  // The fonts and the controls' sizes are measured again, as after a change
  // of style or font.
  void forgetMeasures() const;

 signals:
  void acted(int row, BirthAction action);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  struct Layout {
    QRect title;
    QRect subtitle;
    std::optional<QRect> pill;
    std::vector<std::pair<BirthAction, QRect>> controls;
    int height = 0;
  };
  // What every row's layout takes from the fonts and the kit's controls,
  // measured once rather than per row.
  struct Measures {
    QFont title;
    QFont subtitle;
    QFont pill;
    QFontMetrics titleMetrics;
    QFontMetrics subtitleMetrics;
    QFontMetrics pillMetrics;
    // The kit's controls' sizes, by action; none for opening the record.
    std::array<QSize, 4> controls;
  };
  const Measures& measures() const;
  QSize controlSize(BirthAction action) const;
  Layout layoutOf(const QRect& rect, const BirthRow& row) const;
  // The kit's own buttons, never shown: what a control looks like is theirs.
  QPushButton* look(BirthAction action) const;
  // The kit's pill, painted: a tint of the tone, the label in the tone.
  void renderPill(QPainter* painter, const BirthControls& controls, const QRect& at) const;
  QSize pillSize(const BirthControls& controls) const;

  QWidget* view_;
  QPushButton* notify_;
  QPushButton* certificate_;
  QPushButton* printer_;
  mutable std::optional<Measures> measures_;
  // Counts up when the measures are forgotten: a row measured before is measured again.
  mutable int measuresAge_ = 0;
};

// The list, as tall as its rows while they are few: the page around it
// scrolls. A hub's longer register scrolls within a list of a fixed height,
// laid out a batch of rows at a turn of the event loop, so that the window
// answers while thousands are measured.
class BirthRowsView : public QListView {
  Q_OBJECT
 public:
  // From this many rows the list scrolls itself, at this height.
  static constexpr int kScrollsFrom = 60;
  static constexpr int kScrollingHeight = 620;

  BirthRowsView(BirthRowsModel::Births births, bool mayRecord, QWidget* parent = nullptr);
  BirthRowsView(const std::vector<BirthEntry>& births, bool mayRecord, QWidget* parent = nullptr);
  void setBirths(BirthRowsModel::Births births, bool mayRecord);
  void setBirths(const std::vector<BirthEntry>& births, bool mayRecord);
  bool scrolls() const { return scrolls_; }

  BirthRowsModel* rows() const { return model_; }
  BirthRowsDelegate* delegate() const { return delegate_; }
  // Where the row's control for the action stands in the viewport; none when
  // the row has no such control.
  std::optional<QRect> controlRect(int row, BirthAction action) const;
  // The same for the control that carries the key, on whichever row.
  std::optional<QRect> controlRect(const QString& key) const;
  // The row's actions as a menu under the row.
  void showActions(int row);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void acted(int row, BirthAction action);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void updateGeometries() override;

 private:
  int contentHeight(int width) const;
  // Lays the rows out at the viewport's width and makes the list as tall as
  // they are, once per width, and only once the list is shown.
  void fit();
  // Scrolling within, or as tall as the rows, by their count.
  void chooseHeight();
  bool measuredAt(int width) const;

  BirthRowsModel* model_;
  BirthRowsDelegate* delegate_;
  int fittedWidth_ = -1;
  bool scrolls_ = false;
};

}  // namespace morvanta::registers
