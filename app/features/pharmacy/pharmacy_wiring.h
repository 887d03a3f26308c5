#pragma once

// The pharmacy's part of the window: its model, made when first needed, and
// its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline pharmacy {

class EnginePharmacyModel;

class PharmacyArea final : public AppArea {
 public:
  explicit PharmacyArea(const WindowParts& parts);
  ~PharmacyArea() override;
  void addScreens(ScreenRegistry& screens) override;
  EnginePharmacyModel& model();

 private:
  WindowParts parts_;
  std::unique_ptr<EnginePharmacyModel> model_;
};

std::unique_ptr<AppArea> wirePharmacy(const WindowParts& parts);

}  // namespace morvanta::pharmacy
