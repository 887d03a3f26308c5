#include "features/consulting/consulting_wiring.h"

#include "features/consulting/consultation_screen.h"
#include "features/consulting/consulting_screen.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/shell/app_shell.h"

namespace morvanta {

ConsultingArea::ConsultingArea(EngineHost& host) : model_(std::make_unique<EngineConsultingModel>(host)) {}

ConsultingArea::~ConsultingArea() = default;

std::unique_ptr<ConsultingArea> wireConsulting(const WindowParts& parts, ScreenRegistry& screens,
                                               ConsultingNeeds needs) {
  auto area = std::make_unique<ConsultingArea>(parts.host);
  EngineConsultingModel* consulting = &area->model();
  screens.add(ModuleId::consulting, [parts, consulting](const ShellRoute&, AppShell& shell) {
    ConsultingScreen::Actions a;
    a.openConsultation = [&shell](const std::string& id) { shell.openConsultation(id); };
    a.openPatient = patientOpener(shell);
    return new ConsultingScreen(parts.model, *consulting, std::move(a));
  });
  screens.addPrefix("consultation:", [parts, consulting, needs](const ShellRoute& route, AppShell& shell) {
    ConsultationScreen::Actions a;
    a.back = [&shell] { shell.open(ModuleId::consulting); };
    a.openPatient = [&shell](const std::string& id, bool replace) { shell.openPatient(id, replace); };
    a.openDrill = [&shell](const DrillDown& d) { shell.showDrill(d); };
    return new ConsultationScreen(parts.model, *consulting, needs.reception(), route.argument, std::move(a),
                                  ConsultationParts{nullptr, needs.results()});
  });
  return area;
}

}  // namespace morvanta
