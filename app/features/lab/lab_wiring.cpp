#include "features/lab/lab_wiring.h"

#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_result_source.h"
#include "features/lab/lab_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/shell/app_shell.h"

namespace morvanta {

LabArea::LabArea(EngineHost& host) : host_(host) {}

LabArea::~LabArea() = default;

EngineLabModel& LabArea::model() {
  if (!model_) {
    model_ = std::make_unique<EngineLabModel>(host_);
    results_ = std::make_unique<LabResultSource>(*model_);
  }
  return *model_;
}

ResultSource& LabArea::results() {
  model();
  return *results_;
}

std::unique_ptr<LabArea> wireLab(const WindowParts& parts, ScreenRegistry& screens, EnginePrintingModel* printing) {
  auto area = std::make_unique<LabArea>(parts.host);
  screens.add(ModuleId::laboratory, [parts, printing, lab = area.get()](const ShellRoute&, AppShell& shell) {
    return new LabScreen(parts.model, lab->model(), patientOpener(shell),
                         shell.takeLabTab().value_or(LabTab::toCollect), printing);
  });
  return area;
}

}  // namespace morvanta
