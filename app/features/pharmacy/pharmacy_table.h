#pragma once

// The pharmacy's long lists (the prescriptions to hand over, the stock of
// every drug) drawn by a view: only the rows in sight are painted, and a
// reload hands in new rows without building a widget for any of them. The
// selected row, found again by its key, stays selected through a reload.
#include <QAbstractTableModel>
#include <QTableView>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/status_colours.h"
#include "widgets/components.h"

namespace morvanta::inline pharmacy {

struct PharmacyCell {
  struct Line {
    QString text = {};
    std::optional<Argb> colour = std::nullopt;  // else the ink
    int pixelSize = 13;
    bool bold = false;
    bool mono = false;  // figures and numbers, in the tabular face
  };
  struct Tag {
    QString text;
    Argb colour = 0;
  };
  struct Action {
    QString label;
    ButtonKind kind = ButtonKind::text;
    std::function<void()> run;
  };
  std::vector<Line> lines = {};
  // Under the lines, each on its own tint.
  std::vector<Tag> tags = {};
  // One above the other.
  std::vector<Action> actions = {};
  bool right = false;
  // The first line is a link: a click on it runs `open`.
  std::function<void()> open = {};
  // Shown whole on hover when a line is cut with "…".
  QString fullText() const;
};

struct PharmacyRow {
  std::string key;
  std::optional<Argb> tint;
  std::vector<PharmacyCell> cells;
};

struct PharmacyColumn {
  QString title;
  ColumnWidth width;  // none: the column that takes the rest
  bool right = false;
};

class PharmacyRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kKeyRole = Qt::UserRole + 1;

  explicit PharmacyRowsModel(std::vector<PharmacyColumn> columns, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The same keys in the same order change the cells in place; else the
  // rows are put anew.
  void setRows(std::vector<PharmacyRow> rows);
  const std::vector<PharmacyRow>& rows() const { return rows_; }
  const std::vector<PharmacyColumn>& columns() const { return columns_; }
  const PharmacyCell* cell(const QModelIndex& index) const;
  // The row of that key, or -1.
  int rowOf(const std::string& key) const;

 private:
  std::vector<PharmacyColumn> columns_;
  std::vector<PharmacyRow> rows_;
};

class PharmacyTable : public QTableView {
  Q_OBJECT
 public:
  PharmacyTable(std::vector<PharmacyColumn> columns, int rowHeight, const QString& key, QWidget* parent = nullptr);

  PharmacyRowsModel* rows() const { return rows_; }
  void setRows(std::vector<PharmacyRow> rows);
  // Columns of fixed width that give way, in this order, while the view is
  // narrower than the table; then the column that takes the rest narrows to
  // `least` before the table scrolls sideways.
  void setGivingWay(std::vector<int> columns, int least);
  // The least room the column that takes the rest keeps while nothing gives way.
  void setRestRoom(int room);
  std::vector<int> hiddenColumns() const;
  // Where, in the viewport, the row's button of that label is painted; empty
  // when the row has none (or it is out of the view's rows).
  QRect actionRect(const std::string& key, const QString& label) const;
  // Where the row's link in that column is painted.
  QRect linkRect(const std::string& key, int column) const;
  // The key of the selected row, or none.
  std::optional<std::string> selectedKey() const;
  void selectKey(const std::string& key);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void fitColumns();
  void fitHeight();
  PharmacyRowsModel* rows_;
  int rowHeight_;
  int restRoom_ = 0;
  int least_ = 0;
  std::vector<int> givingWay_;
};

}  // namespace morvanta::pharmacy
