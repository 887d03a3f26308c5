#include "features/system/system_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/system/engine_imports_model.h"
#include "features/system/system_screen.h"

namespace morvanta {

SystemArea::SystemArea(EngineHost& host) : imports_(std::make_unique<EngineImportsModel>(host)) {}

SystemArea::~SystemArea() = default;

std::unique_ptr<SystemArea> wireSystem(const WindowParts& parts, ScreenRegistry& screens,
                                       std::function<Task<void>()> syncNow, EnginePrintingModel* printing) {
  auto area = std::make_unique<SystemArea>(parts.host);
  screens.add(ModuleId::system, [parts, syncNow = std::move(syncNow), printing, system = area.get()](
                                    const ShellRoute&, AppShell&) {
    return new SystemScreen(parts.model, parts.loop, syncNow, &system->imports(), printing);
  });
  return area;
}

}  // namespace morvanta
