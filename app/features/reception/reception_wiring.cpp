#include "features/reception/reception_wiring.h"

#include "features/reception/appointments_screen.h"
#include "features/reception/engine_portal_requests.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/patient_queue_screen.h"
#include "features/reception/reception_dashboard_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/top_bar.h"

namespace morvanta {

ReceptionArea::ReceptionArea(EngineHost& host) : host_(host) {}

ReceptionArea::~ReceptionArea() = default;

EngineReceptionModel& ReceptionArea::model() {
  if (!model_) {
    portalRequests_ = std::make_unique<EnginePortalRequests>(host_);
    model_ = std::make_unique<EngineReceptionModel>(host_, portalRequests_.get());
  }
  return *model_;
}

std::unique_ptr<ReceptionArea> wireReception(const WindowParts& parts, ScreenRegistry& screens, ReceptionNeeds needs) {
  auto area = std::make_unique<ReceptionArea>(parts.host);
  ReceptionArea* reception = area.get();
  screens.add(ModuleId::reception, [parts, needs, reception](const ShellRoute&, AppShell& shell) {
    ReceptionDashboardScreen::Actions a;
    a.openPatient = patientOpener(shell);
    a.registerPatient = [&shell] { shell.open(ModuleId::registerPatient); };
    a.appointments = [&shell] { shell.open(ModuleId::appointments); };
    a.payments = [&shell] { shell.openBilling(std::nullopt); };
    a.drill = [&shell](const DrillDown& d) { shell.showDrill(d); };
    a.searchPatient = [&shell] { shell.topBar()->focusSearch(); };
    a.unpaid = needs.unpaid;
    a.printing = needs.printing;
    return new ReceptionDashboardScreen(parts.model, reception->model(), std::move(a));
  });
  screens.add(ModuleId::appointments, [parts, reception](const ShellRoute& route, AppShell& shell) {
    // Opened to book for a patient, the route names them.
    std::optional<PatientSummary> bookFor;
    if (!route.argument.empty()) bookFor = reception->model().patient(route.argument);
    return new AppointmentsScreen(parts.model, reception->model(), patientOpener(shell), bookFor);
  });
  screens.add(ModuleId::patientQueue, [parts, needs, reception](const ShellRoute&, AppShell& shell) {
    return new PatientQueueScreen(parts.model, reception->model(), patientOpener(shell), needs.printing,
                                  needs.unpaid);
  });
  return area;
}

}  // namespace morvanta
