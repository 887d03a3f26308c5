#pragma once

// The HMO / NHIA desk's part of the window: its model and its one screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EngineHmoModel;

class HmoArea final : public AppArea {
 public:
  HmoArea(EngineHost& host, EngineLoop& loop);
  ~HmoArea() override;
  EngineHmoModel& model() { return *model_; }

 private:
  std::unique_ptr<EngineHmoModel> model_;
};

std::unique_ptr<HmoArea> wireHmo(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
