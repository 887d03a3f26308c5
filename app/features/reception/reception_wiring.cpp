/*
 * Registers the reception dashboard, the appointments screen and the patient queue with the
 * window, and owns the model they share. addScreens() only stores builders; each builder asks
 * model() when its screen is opened, so the first one opened creates the model and later ones
 * reuse it. Billing and printing reach the screens as a function and a pointer gathered
 * beforehand, and either area may be absent.
 */
#include "features/reception/reception_wiring.h"

#include <set>
#include <string>
#include <vector>

#include "billing/billing_service.h"
#include "features/printing/printing_wiring.h"
#include "features/printing/queue_printing.h"
#include "features/reception/appointments_screen.h"
#include "features/reception/engine_portal_requests.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/patient_queue_screen.h"
#include "features/reception/reception_ports.h"
#include "features/reception/reception_dashboard_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/top_bar.h"

namespace morvanta::inline reception {
namespace {

// What the screens take from the other areas.
struct ReceptionNeeds {
  UnpaidVisits unpaid;
  // Null when the window has no printing area.
  QueuePrinting* printing = nullptr;
};

// Billing's answer, asked when needed, to which visits still owe a self-pay
// charge.
UnpaidVisits unpaidVisitsOf(EngineHost& host) {
  // Billing is looked up on each call, not when the function is made, so the answer follows the
  // service as it is at that moment. Without billing the set is empty and no visit counts as
  // unpaid. The host is held by reference and must outlive the function.
  return [&host](const std::vector<std::string>& visitIds) {
    BillingService* billing = host.services().billing.get();
    return billing ? billing->unpaidVisits(visitIds) : std::set<std::string>{};
  };
}

}  // namespace

ReceptionArea::ReceptionArea(const WindowParts& parts) : parts_(parts) {}

// Defined here, where both owned types are complete; the header only declares them, and unique_ptr
// needs the full type to delete.
ReceptionArea::~ReceptionArea() = default;

// The portal requests are made first because the model is given a bare pointer to them. They stay
// owned here for as long as the model.
EngineReceptionModel& ReceptionArea::model() {
  if (!model_) {
    portalRequests_ = std::make_unique<EnginePortalRequests>(parts_.host);
    model_ = std::make_unique<EngineReceptionModel>(parts_.host, portalRequests_.get());
  }
  return *model_;
}

void ReceptionArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // The builders keep this bare pointer, so the area must live as long as the registry can still
  // open its screens.
  ReceptionArea* reception = this;
  // Looked up once, now: a printing area added to the window after this call would not be seen by
  // the reception screens.
  PrintingArea* printing = parts.areas.find<PrintingArea>();
  const ReceptionNeeds needs{unpaidVisitsOf(parts.host), printing ? &printing->queue() : nullptr};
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
    return new ReceptionDashboardScreen(parts.model, reception->model(), std::move(a), shell.pageParent());
  });
  screens.add(ModuleId::appointments, [parts, reception](const ShellRoute& route, AppShell& shell) {
    // Opened to book for a patient, the route names them.
    std::optional<PatientSummary> bookFor;
    // An empty argument means the screen was opened plainly, and it then starts without a patient
    // to book for.
    if (!route.argument.empty()) bookFor = reception->model().patient(route.argument);
    return new AppointmentsScreen(parts.model, reception->model(), patientOpener(shell), bookFor, shell.pageParent());
  });
  screens.add(ModuleId::patientQueue, [parts, needs, reception](const ShellRoute&, AppShell& shell) {
    return new PatientQueueScreen(parts.model, reception->model(), patientOpener(shell), needs.printing,
                                  needs.unpaid, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireReception(const WindowParts& parts) { return std::make_unique<ReceptionArea>(parts); }

}  // namespace morvanta::reception
