#include "features/hmo/hmo_wiring.h"

#include "features/hmo/engine_hmo_model.h"
#include "features/hmo/hmo_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

HmoArea::HmoArea(EngineHost& host, EngineLoop& loop) : model_(std::make_unique<EngineHmoModel>(host, loop)) {}

HmoArea::~HmoArea() = default;

std::unique_ptr<HmoArea> wireHmo(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<HmoArea>(parts.host, parts.loop);
  EngineHmoModel* model = &area->model();
  screens.add(ModuleId::hmo, [parts, model](const ShellRoute&, AppShell& shell) {
    return new HmoScreen(parts.model, *model, patientOpener(shell));
  });
  return area;
}

}  // namespace morvanta
