#include "features/reports/reports_wiring.h"

#include "features/reports/engine_reports_model.h"

namespace morvanta {

ReportsArea::ReportsArea(EngineHost& host) : model_(std::make_unique<EngineReportsModel>(host)) {}

ReportsArea::~ReportsArea() = default;

std::unique_ptr<ReportsArea> wireReports(const WindowParts& parts) { return std::make_unique<ReportsArea>(parts.host); }

}  // namespace morvanta
