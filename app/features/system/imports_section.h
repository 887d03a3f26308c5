#pragma once

#include <QAbstractListModel>
#include <QFrame>
#include <QPointer>
#include <QStyledItemDelegate>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/system/engine_imports_model.h"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace morvanta {
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline system {

// The words a row's status is shown with.
std::string importStatusWords(const std::string& status);
std::string importSummary(const ImportReport& report);
// The note under the buttons after a check, and after a commit.
std::string checkedNote(const ImportReport& report);
std::string committedNote(const ImportReport& report);

// The rows of a report, one list item each, for a view with a delegate.
class ImportRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  void setReport(const std::optional<ImportReport>& report, const std::map<std::string, DuplicateChoice>* choices);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const ImportRowReport* row(int index) const;
  bool dryRun() const { return dryRun_; }
  // The choice shown for a row: the one held, else the row's own.
  DuplicateChoice choiceOf(int index) const;

 private:
  std::vector<ImportRowReport> rows_;
  bool dryRun_ = false;
  const std::map<std::string, DuplicateChoice>* choices_ = nullptr;
};

// Paints a row's lines; on a dry run's row with a possible duplicate, a
// drop-down of what to do with it.
class ImportRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 signals:
  void chosen(int row, DuplicateChoice choice) const;
};

// The System screen's last section: a CSV file of the patient register
// checked row by row, committed in one go, and the imports made here.
class ImportsSection : public QFrame {
  Q_OBJECT
 public:
  ImportsSection(EngineImportsModel& model, EngineLoop& loop, QWidget* parent = nullptr);

  void choose();
  void commit();
  void reload();

  const std::optional<ImportReport>& report() const { return report_; }
  const std::map<std::string, DuplicateChoice>& choices() const { return choices_; }
  const std::map<std::string, std::string>& mergeTargets() const { return mergeTargets_; }
  bool busy() const { return busy_; }
  const std::vector<ImportRun>& runs() const { return runs_; }
  QListView* rowView() const { return rows_; }
  // Holds a choice for a row as its drop-down does.
  void choose(int row, DuplicateChoice choice);

 private:
  void render();
  void renderRuns();
  void openVisibleEditors();
  void progress(const ImportProgress& p);
  void failed(const std::string& text);
  static Task<void> chooseFlow(QPointer<ImportsSection> self, EngineImportsModel& model);
  static Task<void> commitFlow(QPointer<ImportsSection> self, EngineImportsModel& model, std::string runId,
                               std::map<std::string, DuplicateChoice> choices,
                               std::map<std::string, std::string> targets);
  static Task<void> reloadFlow(QPointer<ImportsSection> self, EngineImportsModel& model);

  EngineImportsModel& model_;
  EngineLoop& loop_;
  std::vector<ImportRun> runs_;
  std::optional<ImportReport> report_;
  std::optional<std::string> fileName_;
  std::optional<ImportError> error_;
  std::optional<std::string> note_;
  bool busy_ = false;
  bool loadingRuns_ = true;
  std::map<std::string, DuplicateChoice> choices_;
  std::map<std::string, std::string> mergeTargets_;

  QWidget* lockBanner_;
  QPushButton* chooseButton_;
  QPushButton* commitButton_;
  QProgressBar* progress_;
  QLabel* note_label_;
  QFrame* errorBanner_;
  QLabel* errorText_;
  QLabel* summary_;
  QListView* rows_;
  ImportRowsModel* rowModel_;
  QProgressBar* runsLoading_;
  QLabel* noRuns_;
  QVBoxLayout* runList_;
};

}  // namespace morvanta::system
