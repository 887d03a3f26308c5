#pragma once

// The reports' part of the window: the reports model, which the dashboard's
// daily brief card and the Reports module read, and the Reports module,
// which prints through the window's printing model.
#include <memory>
#include <string>
#include <vector>

#include "features/shell/app_area.h"

namespace morvanta::inline reports {

class EngineReportsModel;

class ReportsArea final : public AppArea {
 public:
  explicit ReportsArea(const WindowParts& parts);
  ~ReportsArea() override;
  EngineReportsModel& model() { return *model_; }
  void addScreens(ScreenRegistry& screens) override;
  // The daily brief, for the staff member's reach of it.
  QWidget* dashboardCard(AppShell& shell, const DayFiguresReport& dayFigures) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EngineReportsModel> model_;
};

std::unique_ptr<AppArea> wireReports(const WindowParts& parts);

// Reads the events behind a brief's line or tile and opens them above the
// dashboard; a drill that cannot be read opens nothing and says why at the foot.
void openBriefDrill(AppShell& shell, EngineReportsModel& reports, const std::string& title,
                    const std::vector<std::string>& eventIds);

}  // namespace morvanta::reports
