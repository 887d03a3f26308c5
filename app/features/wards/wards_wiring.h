#pragma once

// The wards' part of the window: their model, made when first needed, the
// bed board of the Wards module, the ward chart of one admission and the
// cashier's admissions page.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline wards {

class EngineWardsModel;

class WardsArea final : public LazyModelArea<EngineWardsModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~WardsArea() override;
  // With the consulting model, a doctor prescribes from the ward chart.
  void addScreens(ScreenRegistry& screens) override;
  void addProfileTabs(ProfileModels& models, AppShell& shell) override;
};

std::unique_ptr<AppArea> wireWards(const WindowParts& parts);

}  // namespace morvanta::wards
