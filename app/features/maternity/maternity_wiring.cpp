#include "features/maternity/maternity_wiring.h"

#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_screen.h"
#include "features/maternity/pregnancy_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

MaternityArea::~MaternityArea() = default;

std::unique_ptr<MaternityArea> wireMaternity(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<MaternityArea>(parts);
  screens.addPrefix("pregnancy:", [parts, maternity = area.get()](const ShellRoute& route, AppShell& shell) {
    return new PregnancyScreen(parts.model, maternity->model(), route.argument, patientOpener(shell), [&shell] {
      if (!shell.back()) shell.open(ModuleId::maternity);
    });
  });
  screens.add(ModuleId::maternity, [parts, maternity = area.get()](const ShellRoute&, AppShell& shell) {
    return new MaternityScreen(
        parts.model, maternity->model(), [&shell](const std::string& pregnancyId) { shell.openPregnancy(pregnancyId); },
        shell.takeMaternityTab().value_or(MaternityTab::clinic));
  });
  return area;
}

}  // namespace morvanta
