#pragma once

// The reports' part of the window: the reports model, which the dashboard's
// daily brief card and the Reports module read.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EngineReportsModel;
class PrintingModel;

class ReportsArea final : public AppArea {
 public:
  explicit ReportsArea(EngineHost& host);
  ~ReportsArea() override;
  EngineReportsModel& model() { return *model_; }

 private:
  std::unique_ptr<EngineReportsModel> model_;
};

std::unique_ptr<ReportsArea> wireReports(const WindowParts& parts);
// The Reports module, which prints through the printing model.
void wireReportsScreen(const WindowParts& parts, ScreenRegistry& screens, EngineReportsModel& model,
                       PrintingModel* printing);

}  // namespace morvanta
