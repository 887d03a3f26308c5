#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "shell/dashboard.h"

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class QFont;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline dashboard {

// The text laid out at the width and cut after `lines` lines, the last one
// ending in an ellipsis when anything was left over.
QString cutToLines(const QString& text, const QFont& font, int width, int lines);

// The first module's screen: the greeting, the date and the quote of the day,
// the five figures, the daily brief card, and the "Critical & High Priority"
// and "System Health" panels. It keeps no state of its own: every refresh
// reads the shell model's dashboard again. Every figure, exception and health
// row hands its id to the drill action.
class DashboardScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  using DrillAction = std::function<void(const std::string&)>;

  DashboardScreen(EngineShellModel& model, DrillAction drill, std::optional<DayFigures> day = std::nullopt,
                  QWidget* dailyBrief = nullptr, QWidget* parent = nullptr);

  void refresh() override;
  // The daily brief's visits and revenue; redrawn only when either changed.
  void setDayFigures(const std::optional<DayFigures>& day);

  // The layout the width gave: figure columns and whether the panels are side by side.
  int columns() const { return columns_; }
  bool panelsSideBySide() const { return sideBySide_; }
  const std::vector<KpiTile>& tiles() const { return tiles_; }
  const std::vector<ShellException>& exceptions() const { return exceptions_; }
  const std::vector<HealthRow>& health() const { return health_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void relayout();
  void fillFigures();
  void fillExceptions();
  void fillHealth();
  void fillQuote();

  EngineShellModel& model_;
  DrillAction drill_;
  std::optional<DayFigures> day_;
  std::vector<KpiTile> tiles_;
  std::vector<ShellException> exceptions_;
  std::vector<HealthRow> health_;
  // What the panels' rows show.
  std::optional<std::vector<ShellException>> exceptionsDrawn_;
  std::optional<std::vector<HealthRow>> healthDrawn_;
  std::optional<std::string> quote_;
  int columns_ = 0;
  bool sideBySide_ = false;

  QScrollArea* scroll_;
  QWidget* content_;
  QBoxLayout* header_;
  QLabel* greeting_;
  QLabel* overview_;
  QLabel* date_;
  QLabel* clock_;
  QWidget* quoteCard_;
  QLabel* quoteText_;
  QWidget* figures_;
  QGridLayout* figureGrid_;
  std::vector<QPushButton*> figureCards_;
  QBoxLayout* panels_;
  QVBoxLayout* exceptionRows_;
  QVBoxLayout* healthRows_;
};

}  // namespace morvanta::dashboard
