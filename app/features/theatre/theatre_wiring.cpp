/*
 * Registers the theatre page with the shell: a factory, kept under ModuleId::theatre, that builds
 * a new TheatreScreen around the area's one model.
 */
#include "features/theatre/theatre_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/shell/app_shell.h"
#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_screen.h"

namespace morvanta::inline theatre {

TheatreArea::~TheatreArea() = default;

void TheatreArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  EnginePrintingModel* printing = windowPrinting(parts.areas);
  // The model is asked for only when a route opens the screen, so registering makes none; the
  // factory holds a bare pointer to this area, which must outlive it.
  screens.add(ModuleId::theatre, [parts, printing, theatre = this](const ShellRoute&, AppShell& shell) {
    return new TheatreScreen(parts.model, theatre->model(), patientOpener(shell), printing, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireTheatre(const WindowParts& parts) { return std::make_unique<TheatreArea>(parts); }

}  // namespace morvanta::theatre
