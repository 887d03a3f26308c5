#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/reception/reception_ports.h"
#include "features/reception/reception_rules.h"
#include "visits/visit_service.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace morvanta::inline reception {

class EngineReceptionModel;

// The reception's working table of queue entries: tabs by stage, a search,
// ten columns and the actions that move a patient through the queue. It
// holds no rows of its own: the owner hands them in and is asked to reload
// after every action, whether it went through or was refused.
class QueueTable : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    bool departmentChooser = false;
    std::optional<std::string> department;
    std::function<void(const std::optional<std::string>&)> onDepartment;
    std::function<void()> refresh;
    std::function<void(const std::string&)> openPatient;
    UnpaidVisits unpaid;
    QueuePrinting* printing = nullptr;
  };
  // The name's width that the lesser columns give way to keep.
  static constexpr int kNameMinimum = 200;
  // The least the name is cut to once the number has gone too, before the table scrolls sideways.
  static constexpr int kNameNarrowest = 140;
  // Rows beyond those in sight, above and below, that get their action cells too.
  static constexpr int kActionRowsAround = 4;

  QueueTable(EngineReceptionModel& model, Options options, QWidget* parent = nullptr);

  void setRows(std::vector<QueueRow> rows);
  void setDepartment(const std::optional<std::string>& department);

  const std::vector<QueueRow>& rows() const { return rows_; }
  // The rows on show, in order.
  const std::vector<const QueueRow*>& shownRows() const { return shown_; }
  QTableView* view() const { return view_; }
  QStandardItemModel* cells() const { return cells_; }
  const std::set<std::string>& unpaid() const { return unpaid_; }
  // The columns given way at the current width.
  const std::vector<int>& hiddenColumns() const { return hidden_; }
  // Runs a row's menu item as its menu would.
  void runMenu(const std::string& entryId, const std::string& value);
  void sendOn(const std::string& entryId);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void fitColumns();
  // Gives the rows in sight their action cells, those that have none yet.
  void placeActionCells();
  QWidget* actionCell(const QueueRow& row, const QueueRowOffer& offer);
  const QueueRow* rowOf(const std::string& entryId) const;
  // The call, then the snack for a refusal or failure, then the reload.
  void run(const std::function<void()>& call);
  void afterward();
  void showHistory(const QueueRow& row);

  EngineReceptionModel& model_;
  Options options_;
  std::vector<QueueRow> rows_;
  std::vector<const QueueRow*> shown_;
  // What each row on show offers, for its action cell when it comes into sight.
  std::vector<QueueRowOffer> offers_;
  std::set<std::string> unpaid_;
  QueueTab tab_ = QueueTab::all;

  QLineEdit* search_;
  std::vector<QPushButton*> tabs_;
  QComboBox* department_;
  QLabel* empty_;
  QTableView* view_;
  QStandardItemModel* cells_;
  // The widest wait on show, so that it is never cut.
  int waitWidth_ = 0;
  // The widest name on show with tags after it, the tags included.
  int taggedNameWidth_ = 0;
  std::vector<int> hidden_;
};

}  // namespace morvanta::reception
