#include "features/radiology/radiology_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/radiology/imaging_result_source.h"
#include "features/radiology/radiology_screen.h"
#include "features/shell/app_shell.h"

namespace morvanta {

RadiologyArea::RadiologyArea(EngineHost& host) : host_(host) {}

RadiologyArea::~RadiologyArea() = default;

EngineRadiologyModel& RadiologyArea::model() {
  if (!model_) {
    model_ = std::make_unique<EngineRadiologyModel>(host_);
    results_ = std::make_unique<ImagingResultSource>(*model_);
  }
  return *model_;
}

ResultSource& RadiologyArea::results() {
  model();
  return *results_;
}

std::unique_ptr<RadiologyArea> wireRadiology(const WindowParts& parts, ScreenRegistry& screens,
                                             EnginePrintingModel* printing) {
  auto area = std::make_unique<RadiologyArea>(parts.host);
  screens.add(ModuleId::radiology, [parts, printing, radiology = area.get()](const ShellRoute&, AppShell& shell) {
    return new RadiologyScreen(parts.model, radiology->model(), patientOpener(shell),
                               shell.takeRadiologyTab().value_or(RadiologyTab::toDo), printing);
  });
  return area;
}

}  // namespace morvanta
