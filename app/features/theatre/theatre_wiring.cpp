#include "features/theatre/theatre_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/shell/app_shell.h"
#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_screen.h"

namespace morvanta {

TheatreArea::~TheatreArea() = default;

std::unique_ptr<TheatreArea> wireTheatre(const WindowParts& parts, ScreenRegistry& screens,
                                         EnginePrintingModel* printing) {
  auto area = std::make_unique<TheatreArea>(parts);
  screens.add(ModuleId::theatre, [parts, printing, theatre = area.get()](const ShellRoute&, AppShell& shell) {
    return new TheatreScreen(parts.model, theatre->model(), patientOpener(shell), printing);
  });
  return area;
}

}  // namespace morvanta
