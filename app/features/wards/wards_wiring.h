#pragma once

// The wards' part of the window: their model, made when first needed. The
// Wards module has no screen of its own yet (the shell shows its
// placeholder); the profile and the admit dialog use the model.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineWardsModel;

class WardsArea final : public AppArea {
 public:
  explicit WardsArea(EngineHost& host);
  ~WardsArea() override;
  EngineWardsModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineWardsModel> model_;
};

std::unique_ptr<WardsArea> wireWards(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
