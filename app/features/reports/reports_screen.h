#pragma once

// The Reports module: the definitions the member may run, the period, and the
// chosen report's figures, exceptions, filtered tables and notes (or the daily
// brief), each figure and cell opening the events behind it; the result
// prints and saves as CSV.
#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "features/reports/reports_error.h"
#include "reports/report_types.h"

class QBoxLayout;
class QLabel;
class QLineEdit;
class QTableView;
class QVBoxLayout;

namespace morvanta::inline billing {
class DrillStack;
}  // namespace morvanta::billing

namespace morvanta {
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline reports {

class DailyBriefPanel;
class EngineReportsModel;

// The summary up to and including the full stop of its first ". "; the whole
// summary without one.
std::string firstSentence(const std::string& summary);
// The note on the definitions the member may not run; empty when none is hidden.
std::string hiddenReportsNote(const std::vector<ReportDefinition>& hidden);
// The line under a table whose lesser columns gave way for the width, by
// their titles; empty when none did.
std::string hiddenColumnsNote(const std::vector<std::string>& titles);

// What one column of a report table needs to show whole: the width of its
// header and its widest cell, and whether it holds figures.
struct ColumnNeed {
  std::string key;
  int natural = 0;
  bool numeric = false;
};

// The columns' widths for the room a table has. Figures are never cut: a
// figure column keeps its whole width. Text columns take their whole width
// while the room allows, then narrow evenly, the longest first, to no less
// than `kLeastText` (their cells end in "…" and show whole in a tooltip).
// Before any text is cut, the lesser columns give way in a fixed order; what
// is still too wide scrolls sideways. Room to spare goes to the text columns.
struct ColumnFit {
  static constexpr int kLeastText = 56;
  std::vector<int> widths;  // 0 for a column given way
  std::vector<std::size_t> hidden;
  int total = 0;
};
ColumnFit fitColumns(const std::vector<ColumnNeed>& columns, int room);

// One report table for a view: the rows kept by the filter, or the totals
// line alone. It keeps its own copy, so a new result never leaves a view
// reading the old one; the rows' texts are made once, when it arrives.
class ReportTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kKeyRole = Qt::UserRole + 1;
  static constexpr int kLinkRole = Qt::UserRole + 2;

  // Stamps are written in the facility's clock, the offset the result was run with.
  ReportTableModel(ReportTable table, bool totals, int utcOffsetMinutes, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Trimmed and lower-cased already.
  void setFilter(const std::string& filter);
  std::size_t shown() const { return kept_.size(); }
  const ReportCell* cellAt(const QModelIndex& index) const;
  std::string textAt(const QModelIndex& index) const;
  // Each column's header and every cell measured in the fonts they are drawn in.
  std::vector<ColumnNeed> needs(const QFont& headerFont) const;
  static QFont fontOf(const ReportColumn& column, bool bold);
  // The column the totals' label shows in, when the columns before it gave way.
  void setLabelColumn(int column);

 private:
  ReportTable table_;
  bool totals_;
  int utcOffsetMinutes_;
  std::vector<std::string> texts_;
  std::vector<std::size_t> kept_;
  int labelColumn_ = 0;
};

class ReportsScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kBrief = "daily-brief";

  ReportsScreen(EngineShellModel& shell, EngineReportsModel& model, EngineLoop& loop, PrintingModel* printing,
                QWidget* parent = nullptr);
  ~ReportsScreen() override;

  const std::string& selected() const { return selected_; }
  const std::string& from() const { return from_; }
  const std::string& to() const { return to_; }
  const std::optional<ReportResult>& result() const { return result_; }
  const std::optional<DailyBrief>& brief() const { return brief_; }
  const std::optional<ReportsError>& error() const { return error_; }
  bool loading() const { return running_ > 0; }
  // Runs started, and outcomes dropped as superseded.
  int runs() const { return generation_; }
  int dropped() const { return dropped_; }

  void reload();
  void open(const std::string& id);
  void showToday();
  // As the date picker does when a day is picked.
  void pickDay(bool fromDay, const std::string& day);
  void drill(const std::string& title, const std::vector<std::string>& eventIds);
  void print();
  void exportCsv();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void take(int generation, std::optional<ReportsError> error, std::optional<ReportResult> result,
            std::optional<DailyBrief> brief);
  void chooseDay(bool fromDay);
  // What a draw shows around the brief or the result: the definitions, the
  // period, the layout, the spinner and the header's actions.
  struct Frame {
    std::vector<ReportDefinition> shown;
    std::vector<ReportDefinition> hidden;
    std::string selected;
    std::string from;
    std::string to;
    bool wide = false;
    bool spinner = false;
    bool result = false;
    bool operator==(const Frame&) const = default;
  };
  Frame frameNow() const;
  void redraw();
  // The column of the period, and the error, spinner, brief or result.
  QWidget* resultsColumn();
  // The page as it is when a draw would show the same one, the staleness
  // banner brought up to date.
  void redrawUnlessSame();
  void keepBanner();
  void refilter();
  std::vector<ReportDefinition> visible(std::vector<ReportDefinition>* hidden) const;
  QWidget* headerOf();
  QWidget* listPanel(const std::vector<ReportDefinition>& shown, const std::vector<ReportDefinition>& hidden);
  QWidget* periodCard();
  QWidget* resultView(const ReportResult& result);
  QWidget* tablePanel(const ReportTable& table, int utcOffsetMinutes);

  EngineShellModel& shell_;
  EngineReportsModel& model_;
  EngineLoop& loop_;
  PrintingModel* printing_;
  DrillStack* stack_;
  QWidget* page_;
  QVBoxLayout* column_;
  QWidget* header_ = nullptr;
  QWidget* banner_ = nullptr;
  QWidget* body_ = nullptr;
  QBoxLayout* bodyLayout_ = nullptr;
  QWidget* results_ = nullptr;  // the body's column beside or under the list

  std::string selected_ = kBrief;
  std::string from_;
  std::string to_;
  std::optional<DailyBrief> brief_;
  std::optional<ReportResult> result_;
  std::optional<ReportsError> error_;
  std::string filter_;
  int generation_ = 0;
  int running_ = 0;
  int dropped_ = 0;
  bool wide_ = false;
  bool firstDrawLater_ = false;   // while the constructor starts the first run
  bool firstDrawQueued_ = false;
  std::optional<Frame> drawn_;             // what the last draw showed around its content
  QPointer<DailyBriefPanel> briefPanel_;  // the brief the last draw showed, if it showed one

  struct ShownTable {
    ReportTableModel* rows;
    QTableView* view;
    QWidget* totals;
    QLabel* empty;
    QLabel* columnsHidden;
    std::string emptyText;
  };
  std::vector<ShownTable> tables_;
};

}  // namespace morvanta::reports
