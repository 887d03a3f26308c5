#pragma once

// The theatre's part of the window: its model, made when first needed, and
// its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline theatre {

class EngineTheatreModel;

class TheatreArea final : public LazyModelArea<EngineTheatreModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~TheatreArea() override;
  void addScreens(ScreenRegistry& screens) override;
};

std::unique_ptr<AppArea> wireTheatre(const WindowParts& parts);

}  // namespace morvanta::theatre
