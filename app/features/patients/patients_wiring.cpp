/*
 * Registers the patients' screens with the window and owns the model they share. PatientsArea
 * creates the model once; each screen factory copies the window parts and keeps a bare pointer to
 * that model, so the area must outlive the factories and the screens they make. The profile
 * factory looks up the consulting, reception and billing areas when a profile is opened, not when
 * the route is registered.
 */
#include "features/patients/patients_wiring.h"

#include "features/billing/billing_wiring.h"
#include "features/billing/engine_billing_model.h"
#include "features/consulting/consulting_wiring.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_list_screen.h"
#include "features/patients/patient_profile_screen.h"
#include "features/patients/profile_rules.h"
#include "features/patients/register_patient_screen.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_wiring.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline patients {

PatientsArea::PatientsArea(const WindowParts& parts)
    : parts_(parts), model_(std::make_unique<EnginePatientsModel>(parts.host)) {}

// Defaulted here because the header only forward-declares EnginePatientsModel, and unique_ptr
// needs the complete type to delete it.
PatientsArea::~PatientsArea() = default;

void PatientsArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  EnginePatientsModel* patients = model_.get();
  screens.add(ModuleId::registerPatient, [parts, patients](const ShellRoute&, AppShell& shell) {
    return new RegisterPatientScreen(
        parts.model, *patients, parts.loop,
        [&shell](const RegisteredPatient& p) { shell.openPatient(p.patientId, true); },
        [&shell] { shell.open(ModuleId::patients); }, patientOpener(shell), shell.pageParent());
  });
  screens.add(ModuleId::patients, [parts, patients](const ShellRoute&, AppShell& shell) {
    return new PatientListScreen(parts.model, *patients, patientOpener(shell),
                                 [&shell] { shell.open(ModuleId::registerPatient); }, shell.pageParent());
  });
  screens.addPrefix("patient:", [parts, patients](const ShellRoute& route, AppShell& shell) {
    const AreaDirectory& areas = parts.areas;
    ProfileModels models{areas.get<ConsultingArea>().model()};
    areas.addProfileTabs(models, shell);
    auto* screen = new PatientProfileScreen(
        parts.model, *patients, route.argument, [&shell] { shell.open(ModuleId::patients); },
        [&shell](const std::string& id) { shell.openPatient(id, true); }, areas.get<ReceptionArea>().model(),
        [&shell](const PatientSummary& p) { shell.bookFor(p.patientId); }, areas.get<BillingArea>().model(),
        [&shell](const PatientSummary& p) { shell.openBilling(p.patientId); }, models, shell.pageParent());
    // Tab 0 is left alone, so the screen stays on the tab it starts with.
    if (route.tab > 0) screen->selectTab(route.tab);
    return screen;
  });
}

std::function<void(const std::string& id)> aboveProfile(AppShell& shell, std::string routePrefix,
                                                        std::string_view tab) {
  // The tab is resolved to its index now, because the returned function outlives this call and the
  // string_view may not. The shell is held by reference and must outlive that function. With
  // prefix "x:" and id "7" the route opened is "x:7", while the third field keeps the bare "7".
  const int index = tabIndex(tab);
  return [&shell, prefix = std::move(routePrefix), index](const std::string& id) {
    shell.openAbove({prefix + id, ModuleId::patients, id}, index);
  };
}

std::unique_ptr<AppArea> wirePatients(const WindowParts& parts) { return std::make_unique<PatientsArea>(parts); }

}  // namespace morvanta::patients
