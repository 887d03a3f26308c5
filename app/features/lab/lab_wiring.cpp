/*
 * Connects the laboratory to the window: one model, made on first use, serves the patient profile,
 * the result source and each laboratory screen the registry builds.
 */
#include "features/lab/lab_wiring.h"

#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_result_source.h"
#include "features/lab/lab_screen.h"
#include "features/patients/patient_profile_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline lab {

LabArea::LabArea(const WindowParts& parts) : parts_(parts) {}

// Defaulted here, where the model and result source are complete types, as deleting them requires.
LabArea::~LabArea() = default;

void LabArea::addProfileTabs(ProfileModels& models, AppShell&) { models.lab = &model(); }

EngineLabModel& LabArea::model() {
  if (!model_) {
    model_ = std::make_unique<EngineLabModel>(parts_.host);
    // Built together with the model it refers to, so results() need only call model() first.
    results_ = std::make_unique<LabResultSource>(*model_);
  }
  return *model_;
}

ResultSource& LabArea::results() {
  model();
  return *results_;
}

void LabArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  EnginePrintingModel* printing = windowPrinting(parts.areas);
  // Captures this, so the area must outlive the registered builder.
  screens.add(ModuleId::laboratory, [parts, printing, lab = this](const ShellRoute&, AppShell& shell) {
    return new LabScreen(parts.model, lab->model(), patientOpener(shell),
                         shell.takeLabTab().value_or(LabTab::toCollect), printing, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireLab(const WindowParts& parts) { return std::make_unique<LabArea>(parts); }

}  // namespace morvanta::lab
