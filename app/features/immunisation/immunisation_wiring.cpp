/*
 * Joins the immunisation area to the window. A patient's profile gets the model and an opener for
 * the card, while the screen registry gets two factories, one by module and one by route prefix.
 * The factories ask the area for its model only when they build a screen, so registering them does
 * not create it. They hold a plain pointer to the area, which has to outlive their use.
 */
#include "features/immunisation/immunisation_wiring.h"

#include "features/immunisation/engine_immunisation_model.h"
#include "features/immunisation/immunisation_card_screen.h"
#include "features/immunisation/immunisation_screen.h"
#include "features/patients/patient_profile_screen.h"
#include "features/patients/patients_wiring.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline immunisation {

// Defined here because the model is a complete type here; the header only forward-declares it.
ImmunisationArea::~ImmunisationArea() = default;

void ImmunisationArea::addProfileTabs(ProfileModels& models, AppShell& shell) {
  models.immunisation = &model();
  models.pages.immunisationCard = aboveProfile(shell, "immunisation-card:", "Immunisation");
}

void ImmunisationArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  screens.add(ModuleId::immunisation, [parts, immunisation = this](const ShellRoute&, AppShell& shell) {
    return new ImmunisationScreen(parts.model, immunisation->model(),
                                  [&shell](const std::string& patientId) { shell.openImmunisationCard(patientId); },
                                  ImmunisationTab::clinic, shell.pageParent());
  });
  screens.addPrefix("immunisation-card:", [parts, immunisation = this](const ShellRoute& route, AppShell& shell) {
    return new ImmunisationCardScreen(parts.model, immunisation->model(), route.argument, patientOpener(shell),
                                      [&shell] {
                                        // When back() returns false, the clinic's screen opens in
                                        // place of the card.
                                        if (!shell.back()) shell.open(ModuleId::immunisation);
                                      }, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireImmunisation(const WindowParts& parts) {
  return std::make_unique<ImmunisationArea>(parts);
}

}  // namespace morvanta::immunisation
