#include "features/reports/reports_wiring.h"

#include "features/reports/engine_reports_model.h"
#include "features/reports/reports_screen.h"

namespace morvanta {

ReportsArea::ReportsArea(EngineHost& host) : model_(std::make_unique<EngineReportsModel>(host)) {}

ReportsArea::~ReportsArea() = default;

std::unique_ptr<ReportsArea> wireReports(const WindowParts& parts) { return std::make_unique<ReportsArea>(parts.host); }

void wireReportsScreen(const WindowParts& parts, ScreenRegistry& screens, EngineReportsModel& model,
                       PrintingModel* printing) {
  EngineReportsModel* reports = &model;
  screens.add(ModuleId::reports, [parts, reports, printing](const ShellRoute&, AppShell&) {
    return new ReportsScreen(parts.model, *reports, parts.loop, printing);
  });
}

}  // namespace morvanta
