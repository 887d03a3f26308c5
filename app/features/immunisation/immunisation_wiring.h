#pragma once

// The immunisation part of the window: its model, made when first needed,
// the clinic's screen and the child's card it opens.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineImmunisationModel;

class ImmunisationArea final : public AppArea {
 public:
  explicit ImmunisationArea(EngineHost& host);
  ~ImmunisationArea() override;
  EngineImmunisationModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineImmunisationModel> model_;
};

std::unique_ptr<ImmunisationArea> wireImmunisation(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
