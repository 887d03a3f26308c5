/*
 * Makes radiology's model and result source on first use and shares them between the screen, the
 * patient profile and the consultation's results.
 */
#include "features/radiology/radiology_wiring.h"

#include "features/patients/patient_profile_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/radiology/imaging_result_source.h"
#include "features/radiology/radiology_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline radiology {

RadiologyArea::RadiologyArea(const WindowParts& parts) : parts_(parts) {}

// Defined here, where both held types are complete; the header just declares them, and unique_ptr
// needs the full type to delete.
RadiologyArea::~RadiologyArea() = default;

void RadiologyArea::addProfileTabs(ProfileModels& models, AppShell&) { models.radiology = &model(); }

EngineRadiologyModel& RadiologyArea::model() {
  // The two are made together, model first, because the source holds on to it. Later calls return
  // the same model.
  if (!model_) {
    model_ = std::make_unique<EngineRadiologyModel>(parts_.host);
    results_ = std::make_unique<ImagingResultSource>(*model_);
  }
  return *model_;
}

ResultSource& RadiologyArea::results() {
  // Called for its effect: results_ is empty until model() has run once.
  model();
  return *results_;
}

void RadiologyArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  EnginePrintingModel* printing = windowPrinting(parts.areas);
  // The factory keeps a pointer to this area, which must therefore outlive the registry's use of
  // it. The tab is taken from the shell when the screen is made, with to-do as the fallback.
  screens.add(ModuleId::radiology, [parts, printing, radiology = this](const ShellRoute&, AppShell& shell) {
    return new RadiologyScreen(parts.model, radiology->model(), patientOpener(shell),
                               shell.takeRadiologyTab().value_or(RadiologyTab::toDo), printing, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireRadiology(const WindowParts& parts) { return std::make_unique<RadiologyArea>(parts); }

}  // namespace morvanta::radiology
