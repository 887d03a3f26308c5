#pragma once

// The laboratory's part of the window: its model, made when first needed,
// the consultation's source of its results, and its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EngineLabModel;
class EnginePrintingModel;
class LabResultSource;
class ResultSource;

class LabArea final : public AppArea {
 public:
  explicit LabArea(EngineHost& host);
  ~LabArea() override;
  EngineLabModel& model();
  ResultSource& results();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineLabModel> model_;
  std::unique_ptr<LabResultSource> results_;
};

std::unique_ptr<LabArea> wireLab(const WindowParts& parts, ScreenRegistry& screens, EnginePrintingModel* printing);

}  // namespace morvanta
