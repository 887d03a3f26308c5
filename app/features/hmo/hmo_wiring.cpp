/*
 * Creates the desk's model and registers the factory that makes its screen.
 */
#include "features/hmo/hmo_wiring.h"

#include "features/hmo/engine_hmo_model.h"
#include "features/hmo/hmo_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline hmo {

HmoArea::HmoArea(const WindowParts& parts)
    : parts_(parts), model_(std::make_unique<EngineHmoModel>(parts.host, parts.loop)) {}

// Defined here because unique_ptr needs the complete model type to delete it.
HmoArea::~HmoArea() = default;

void HmoArea::addScreens(ScreenRegistry& screens) {
  screens.add(ModuleId::hmo, [this](const ShellRoute&, AppShell& shell) {
    // Screens borrow model_, so this area must outlive them.
    return new HmoScreen(parts_.model, *model_, patientOpener(shell), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireHmo(const WindowParts& parts) { return std::make_unique<HmoArea>(parts); }

}  // namespace morvanta::hmo
