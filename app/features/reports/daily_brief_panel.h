#pragma once

// The daily brief on screen: the panel that draws one brief (what needs
// attention, the sections' figure tiles, the notes), and the dashboard's
// card that reads the brief, keeps the last one in view while it reads
// again, and hands the day's visits and revenue to the dashboard.
#include <QFont>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/reports/reports_error.h"
#include "reports/report_types.h"

class QLabel;
class QVBoxLayout;

namespace morvanta {
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline reports {

class EngineReportsModel;

using BriefDrill = std::function<void(const std::string& title, const std::vector<std::string>& eventIds)>;

class DailyBriefPanel : public QFrame {
  Q_OBJECT
 public:
  DailyBriefPanel(const DailyBrief& brief, BriefDrill drill, std::function<void()> openReports, bool compact,
                  QWidget* parent = nullptr);

  // Shows the brief in place of the one drawn when only its figures' values,
  // labels, notes and events, its sections' covering lines and what needs
  // attention differ: a brief read again after a sync pass that changed a
  // few figures. False, with nothing changed, when the brief has another
  // shape (other sections or figures, a note or covering line come or gone,
  // other notes); the caller builds a panel anew.
  bool update(const DailyBrief& brief);

  // What a figure's tile shows that a new brief may change, and the fonts its
  // texts were measured in.
  struct Tile {
    QWidget* frame = nullptr;
    QLabel* value = nullptr;
    QLabel* label = nullptr;
    QFont labelFont;
    QLabel* note = nullptr;  // none when the figure has no note
    QFont noteFont;
  };

 private:
  DailyBrief brief_;
  BriefDrill drill_;
  std::vector<std::vector<Tile>> tiles_;  // by section, then figure
  std::vector<QLabel*> covers_;           // by section; none when it has no covering line
  QVBoxLayout* column_ = nullptr;
  QWidget* attention_ = nullptr;
};

class DailyBriefCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kReading = "Reading today's figures\u2026";
  using DayFiguresAction = std::function<void(std::int64_t visits, std::int64_t revenueKobo)>;

  DailyBriefCard(EngineReportsModel& model, EngineLoop& loop, BriefAccess access, BriefDrill drill,
                 std::function<void()> openReports, DayFiguresAction dayFigures, QWidget* parent = nullptr);

  const std::optional<DailyBrief>& brief() const { return brief_; }
  const std::optional<ReportsError>& error() const { return error_; }
  // Loads started, and outcomes taken into view.
  int loads() const { return loads_; }
  int taken() const { return taken_; }
  bool loading() const { return inFlight_; }
  void reload();

 private:
  void start();
  void take(unsigned generation, ReportsOutcome<DailyBrief> outcome);
  void redraw();

  EngineReportsModel& model_;
  EngineLoop& loop_;
  BriefAccess access_;
  BriefDrill drill_;
  std::function<void()> openReports_;
  DayFiguresAction dayFigures_;
  QVBoxLayout* column_;
  QWidget* shown_ = nullptr;
  std::optional<DailyBrief> brief_;
  std::optional<ReportsError> error_;
  unsigned generation_ = 0;
  bool inFlight_ = false;
  bool queued_ = false;
  int loads_ = 0;
  int taken_ = 0;
};

}  // namespace morvanta::reports
