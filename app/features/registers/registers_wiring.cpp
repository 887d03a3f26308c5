#include "features/registers/registers_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/registers/engine_registers_model.h"
#include "features/registers/registers_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

RegistersArea::~RegistersArea() = default;

std::unique_ptr<RegistersArea> wireRegisters(const WindowParts& parts, ScreenRegistry& screens,
                                             EnginePrintingModel* printing) {
  auto area = std::make_unique<RegistersArea>(parts);
  screens.add(ModuleId::registers, [parts, printing, registers = area.get()](const ShellRoute&, AppShell& shell) {
    return new RegistersScreen(parts.model, registers->model(), patientOpener(shell), printing,
                               shell.takeRegistersTab().value_or(RegistersTab::births));
  });
  return area;
}

}  // namespace morvanta
