#pragma once

// Radiology's part of the window: its model, made when first needed, the
// consultation's source of its reports, and its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EnginePrintingModel;
class EngineRadiologyModel;
class ImagingResultSource;
class ResultSource;

class RadiologyArea final : public AppArea {
 public:
  explicit RadiologyArea(EngineHost& host);
  ~RadiologyArea() override;
  EngineRadiologyModel& model();
  ResultSource& results();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineRadiologyModel> model_;
  std::unique_ptr<ImagingResultSource> results_;
};

std::unique_ptr<RadiologyArea> wireRadiology(const WindowParts& parts, ScreenRegistry& screens,
                                             EnginePrintingModel* printing);

}  // namespace morvanta
