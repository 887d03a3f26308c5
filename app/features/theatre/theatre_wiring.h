#pragma once

// The theatre's part of the window: its model, made when first needed, and
// its screen.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EnginePrintingModel;
class EngineTheatreModel;

class TheatreArea final : public AppArea {
 public:
  explicit TheatreArea(EngineHost& host);
  ~TheatreArea() override;
  EngineTheatreModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineTheatreModel> model_;
};

std::unique_ptr<TheatreArea> wireTheatre(const WindowParts& parts, ScreenRegistry& screens,
                                         EnginePrintingModel* printing);

}  // namespace morvanta
