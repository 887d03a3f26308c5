#include "features/equipment/equipment_wiring.h"

#include "features/equipment/engine_equipment_model.h"
#include "features/equipment/equipment_screen.h"

namespace morvanta {

EquipmentArea::~EquipmentArea() = default;

std::unique_ptr<EquipmentArea> wireEquipment(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<EquipmentArea>(parts);
  screens.add(ModuleId::equipment, [parts, equipment = area.get()](const ShellRoute&, AppShell&) {
    return new EquipmentScreen(parts.model, equipment->model());
  });
  return area;
}

}  // namespace morvanta
