#pragma once

// The maternity part of the window: its model, made when first needed, the
// Maternity module's screen and the page of one pregnancy, both on it.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline maternity {

class EngineMaternityModel;

class MaternityArea final : public LazyModelArea<EngineMaternityModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~MaternityArea() override;
  void addScreens(ScreenRegistry& screens) override;
  void addProfileTabs(ProfileModels& models, AppShell& shell) override;
};

std::unique_ptr<AppArea> wireMaternity(const WindowParts& parts);

}  // namespace morvanta::maternity
