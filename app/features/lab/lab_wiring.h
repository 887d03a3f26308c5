#pragma once

// The laboratory's part of the window: its model, made when first needed,
// the consultation's source of its results, and its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline consulting {
class ResultSource;
}  // namespace morvanta::consulting

namespace morvanta::inline lab {

class EngineLabModel;
class LabResultSource;

class LabArea final : public AppArea {
 public:
  explicit LabArea(const WindowParts& parts);
  ~LabArea() override;
  EngineLabModel& model();
  ResultSource& results();
  void addScreens(ScreenRegistry& screens) override;
  void addProfileTabs(ProfileModels& models, AppShell& shell) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EngineLabModel> model_;
  std::unique_ptr<LabResultSource> results_;
};

std::unique_ptr<AppArea> wireLab(const WindowParts& parts);

}  // namespace morvanta::lab
