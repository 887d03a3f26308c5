/*
 * Registers the pharmacy screen with the shell and keeps the one model its screens share, made on
 * the first call that needs it.
 */
#include "features/pharmacy/pharmacy_wiring.h"

#include "features/pharmacy/engine_pharmacy_model.h"
#include "features/pharmacy/pharmacy_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline pharmacy {

PharmacyArea::PharmacyArea(const WindowParts& parts) : parts_(parts) {}

// Defined here, where EnginePharmacyModel is a complete type, as the unique_ptr needs to delete
// it.
PharmacyArea::~PharmacyArea() = default;

EnginePharmacyModel& PharmacyArea::model() {
  if (!model_) model_ = std::make_unique<EnginePharmacyModel>(parts_.host, parts_.loop);
  return *model_;
}

void PharmacyArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // The factory copies the parts but holds the area by pointer, so the area must outlive each use
  // of it.
  screens.add(ModuleId::pharmacy, [parts, pharmacy = this](const ShellRoute&, AppShell& shell) {
    return new PharmacyScreen(parts.model, pharmacy->model(), patientOpener(shell), PharmacyTab::dispense,
                              shell.pageParent());
  });
}

std::unique_ptr<AppArea> wirePharmacy(const WindowParts& parts) { return std::make_unique<PharmacyArea>(parts); }

}  // namespace morvanta::pharmacy
