#pragma once

// The equipment module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineEquipmentModel;

class EquipmentArea final : public AppArea {
 public:
  explicit EquipmentArea(EngineHost& host);
  ~EquipmentArea() override;
  EngineEquipmentModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineEquipmentModel> model_;
};

std::unique_ptr<EquipmentArea> wireEquipment(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
