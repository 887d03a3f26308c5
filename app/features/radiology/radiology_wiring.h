#pragma once

// Radiology's part of the window: its model, made when first needed, the
// consultation's source of its reports, and its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline consulting {
class ResultSource;
}  // namespace morvanta::consulting

namespace morvanta::inline radiology {

class EngineRadiologyModel;
class ImagingResultSource;

class RadiologyArea final : public AppArea {
 public:
  explicit RadiologyArea(const WindowParts& parts);
  ~RadiologyArea() override;
  EngineRadiologyModel& model();
  ResultSource& results();
  void addScreens(ScreenRegistry& screens) override;
  void addProfileTabs(ProfileModels& models, AppShell& shell) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EngineRadiologyModel> model_;
  std::unique_ptr<ImagingResultSource> results_;
};

std::unique_ptr<AppArea> wireRadiology(const WindowParts& parts);

}  // namespace morvanta::radiology
