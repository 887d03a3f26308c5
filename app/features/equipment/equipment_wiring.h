#pragma once

// The equipment module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline equipment {

class EngineEquipmentModel;

class EquipmentArea final : public LazyModelArea<EngineEquipmentModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~EquipmentArea() override;
  void addScreens(ScreenRegistry& screens) override;
};

std::unique_ptr<AppArea> wireEquipment(const WindowParts& parts);

}  // namespace morvanta::equipment
