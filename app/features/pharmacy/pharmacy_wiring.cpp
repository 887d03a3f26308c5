#include "features/pharmacy/pharmacy_wiring.h"

#include "features/pharmacy/engine_pharmacy_model.h"
#include "features/pharmacy/pharmacy_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

PharmacyArea::PharmacyArea(EngineHost& host, EngineLoop& loop) : host_(host), loop_(loop) {}

PharmacyArea::~PharmacyArea() = default;

EnginePharmacyModel& PharmacyArea::model() {
  if (!model_) model_ = std::make_unique<EnginePharmacyModel>(host_, loop_);
  return *model_;
}

std::unique_ptr<PharmacyArea> wirePharmacy(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<PharmacyArea>(parts.host, parts.loop);
  screens.add(ModuleId::pharmacy, [parts, pharmacy = area.get()](const ShellRoute&, AppShell& shell) {
    return new PharmacyScreen(parts.model, pharmacy->model(), patientOpener(shell), PharmacyTab::dispense);
  });
  return area;
}

}  // namespace morvanta
