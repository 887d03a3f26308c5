/*
 * Adds the registers screen to the window's registry and makes the area that owns its model.
 */
#include "features/registers/registers_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/registers/engine_registers_model.h"
#include "features/registers/registers_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline registers {

RegistersArea::~RegistersArea() = default;

void RegistersArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  EnginePrintingModel* printing = windowPrinting(parts.areas);
  // The factory runs after this call returns, so it keeps its own copy of `parts`; `this` is held
  // as a bare pointer, so the area must outlive the registry's use of it.
  screens.add(ModuleId::registers, [parts, printing, registers = this](const ShellRoute&, AppShell& shell) {
    return new RegistersScreen(parts.model, registers->model(), patientOpener(shell), printing,
                               shell.takeRegistersTab().value_or(RegistersTab::births), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireRegisters(const WindowParts& parts) { return std::make_unique<RegistersArea>(parts); }

}  // namespace morvanta::registers
