#include "features/immunisation/immunisation_wiring.h"

#include "features/immunisation/engine_immunisation_model.h"
#include "features/immunisation/immunisation_card_screen.h"
#include "features/immunisation/immunisation_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

ImmunisationArea::~ImmunisationArea() = default;

std::unique_ptr<ImmunisationArea> wireImmunisation(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<ImmunisationArea>(parts);
  screens.add(ModuleId::immunisation, [parts, immunisation = area.get()](const ShellRoute&, AppShell& shell) {
    return new ImmunisationScreen(parts.model, immunisation->model(),
                                  [&shell](const std::string& patientId) { shell.openImmunisationCard(patientId); });
  });
  screens.addPrefix("immunisation-card:", [parts, immunisation = area.get()](const ShellRoute& route, AppShell& shell) {
    return new ImmunisationCardScreen(parts.model, immunisation->model(), route.argument, patientOpener(shell),
                                      [&shell] {
                                        if (!shell.back()) shell.open(ModuleId::immunisation);
                                      });
  });
  return area;
}

}  // namespace morvanta
