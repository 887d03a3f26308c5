/*
 * Registers the equipment screen with the shell and creates the area that supplies its model.
 */
#include "features/equipment/equipment_wiring.h"

#include "features/equipment/engine_equipment_model.h"
#include "features/equipment/equipment_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline equipment {

EquipmentArea::~EquipmentArea() = default;

void EquipmentArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // The window parts are copied into the factory, but the area is held by plain pointer and must
  // outlive it.
  screens.add(ModuleId::equipment, [parts, equipment = this](const ShellRoute&, AppShell& shell) {
    return new EquipmentScreen(parts.model, equipment->model(), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireEquipment(const WindowParts& parts) { return std::make_unique<EquipmentArea>(parts); }

}  // namespace morvanta::equipment
