/*
 * Gives the window its system area, which owns the imports model and registers the function that
 * builds a SystemScreen under the shell's page.
 */
#include "features/system/system_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/system/engine_imports_model.h"
#include "features/shell/app_shell.h"
#include "features/system/system_screen.h"

namespace morvanta::inline system {

SystemArea::SystemArea(const WindowParts& parts)
    : parts_(parts), imports_(std::make_unique<EngineImportsModel>(parts.host)) {}

SystemArea::~SystemArea() = default;

void SystemArea::addScreens(ScreenRegistry& screens) {
  // The function keeps this area's address and the printing pointer found at registration, so both
  // must outlive its use.
  screens.add(ModuleId::system, [this, printing = windowPrinting(parts_.areas)](const ShellRoute&, AppShell& shell) {
    return new SystemScreen(parts_.model, parts_.loop, parts_.syncNow, imports_.get(), printing, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireSystem(const WindowParts& parts) { return std::make_unique<SystemArea>(parts); }

}  // namespace morvanta::system
