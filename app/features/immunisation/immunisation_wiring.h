#pragma once

// The immunisation part of the window: its model, made when first needed,
// the clinic's screen and the child's card it opens.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline immunisation {

class EngineImmunisationModel;

class ImmunisationArea final : public LazyModelArea<EngineImmunisationModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~ImmunisationArea() override;
  void addScreens(ScreenRegistry& screens) override;
  void addProfileTabs(ProfileModels& models, AppShell& shell) override;
};

std::unique_ptr<AppArea> wireImmunisation(const WindowParts& parts);

}  // namespace morvanta::immunisation
