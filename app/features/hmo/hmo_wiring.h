#pragma once

// The HMO / NHIA desk's part of the window: its model and its one screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline hmo {

class EngineHmoModel;

class HmoArea final : public AppArea {
 public:
  explicit HmoArea(const WindowParts& parts);
  ~HmoArea() override;
  EngineHmoModel& model() { return *model_; }
  void addScreens(ScreenRegistry& screens) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EngineHmoModel> model_;
};

std::unique_ptr<AppArea> wireHmo(const WindowParts& parts);

}  // namespace morvanta::hmo
