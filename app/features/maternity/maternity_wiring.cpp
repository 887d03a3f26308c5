#include "features/maternity/maternity_wiring.h"

#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_screen.h"
#include "features/maternity/pregnancy_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

void wireMaternity(const WindowParts& parts, ScreenRegistry& screens, std::function<EngineMaternityModel&()> model) {
  screens.addPrefix("pregnancy:", [parts, model](const ShellRoute& route, AppShell& shell) {
    return new PregnancyScreen(parts.model, model(), route.argument, patientOpener(shell), [&shell] {
      if (!shell.back()) shell.open(ModuleId::maternity);
    });
  });
  screens.add(ModuleId::maternity, [parts, model](const ShellRoute&, AppShell& shell) {
    return new MaternityScreen(
        parts.model, model(), [&shell](const std::string& pregnancyId) { shell.openPregnancy(pregnancyId); },
        shell.takeMaternityTab().value_or(MaternityTab::clinic));
  });
}

}  // namespace morvanta
