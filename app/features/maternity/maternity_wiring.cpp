/*
 * Registers the maternity screens with the window and lends the model to the patient profile. Both
 * screen factories fetch the model through the area they point to, so the area must still exist
 * when they run.
 */
#include "features/maternity/maternity_wiring.h"

#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_screen.h"
#include "features/maternity/pregnancy_screen.h"
#include "features/patients/patient_profile_screen.h"
#include "features/patients/patients_wiring.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline maternity {

// Defined here, where engine_maternity_model.h makes the model a complete type; the header only
// names it.
MaternityArea::~MaternityArea() = default;

void MaternityArea::addProfileTabs(ProfileModels& models, AppShell& shell) {
  models.maternity = &model();
  models.pages.pregnancy = aboveProfile(shell, "pregnancy:", "Maternity");
}

void MaternityArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // The parts are copied in. model() is called inside the factory, so registering alone does not
  // make the model.
  screens.addPrefix("pregnancy:", [parts, maternity = this](const ShellRoute& route, AppShell& shell) {
    return new PregnancyScreen(parts.model, maternity->model(), route.argument, patientOpener(shell), [&shell] {
      // When back() returns false the Maternity module opens, so the button still leads somewhere.
      if (!shell.back()) shell.open(ModuleId::maternity);
    }, shell.pageParent());
  });
  screens.add(ModuleId::maternity, [parts, maternity = this](const ShellRoute&, AppShell& shell) {
    return new MaternityScreen(
        parts.model, maternity->model(), [&shell](const std::string& pregnancyId) { shell.openPregnancy(pregnancyId); },
        shell.takeMaternityTab().value_or(MaternityTab::clinic), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireMaternity(const WindowParts& parts) { return std::make_unique<MaternityArea>(parts); }

}  // namespace morvanta::maternity
