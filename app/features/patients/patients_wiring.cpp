#include "features/patients/patients_wiring.h"

#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_list_screen.h"
#include "features/patients/register_patient_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

PatientsArea::PatientsArea(EngineHost& host) : model_(std::make_unique<EnginePatientsModel>(host)) {}

PatientsArea::~PatientsArea() = default;

std::unique_ptr<PatientsArea> wirePatients(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<PatientsArea>(parts.host);
  EnginePatientsModel* patients = &area->model();
  screens.add(ModuleId::registerPatient, [parts, patients](const ShellRoute&, AppShell& shell) {
    return new RegisterPatientScreen(
        parts.model, *patients, parts.loop,
        [&shell](const RegisteredPatient& p) { shell.openPatient(p.patientId, true); },
        [&shell] { shell.open(ModuleId::patients); }, patientOpener(shell));
  });
  screens.add(ModuleId::patients, [parts, patients](const ShellRoute&, AppShell& shell) {
    return new PatientListScreen(parts.model, *patients, patientOpener(shell),
                                 [&shell] { shell.open(ModuleId::registerPatient); });
  });
  return area;
}

}  // namespace morvanta
