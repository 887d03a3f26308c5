#pragma once

// The theatre's part of the window: its model, made when first needed, and
// its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

class EnginePrintingModel;
class EngineTheatreModel;

class TheatreArea final : public LazyModelArea<EngineTheatreModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~TheatreArea() override;
};

std::unique_ptr<TheatreArea> wireTheatre(const WindowParts& parts, ScreenRegistry& screens,
                                         EnginePrintingModel* printing);

}  // namespace morvanta
