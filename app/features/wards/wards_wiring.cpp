#include "features/wards/wards_wiring.h"

#include "features/consulting/consulting_wiring.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/patients/patient_profile_screen.h"
#include "features/patients/patients_wiring.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/shell/app_shell.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_chart_screen.h"
#include "features/wards/wards_screen.h"

namespace morvanta::inline wards {

WardsArea::~WardsArea() = default;

void WardsArea::addProfileTabs(ProfileModels& models, AppShell& shell) {
  models.wards = &model();
  models.pages.wardChart = aboveProfile(shell, "ward-chart:", "Admissions");
}

void WardsArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  EnginePrintingModel* printing = windowPrinting(parts.areas);
  WardsArea* wards = this;
  EngineConsultingModel* consulting = &parts.areas.get<ConsultingArea>().model();
  const auto backFrom = [](AppShell& shell, ModuleId home) {
    return [&shell, home] {
      if (!shell.back()) shell.open(home);
    };
  };
  screens.addPrefix("ward-chart:", [parts, wards, printing, consulting, backFrom](const ShellRoute& route, AppShell& shell) {
    // Opened from a patient's profile, the chart's link to the patient stays in the chart.
    std::function<void(const std::string&)> openPatient = [](const std::string&) {};
    if (route.module != ModuleId::patients) openPatient = patientOpener(shell);
    // The consultation opens above the chart, so that its way back is to the chart.
    const ModuleId module = route.module;
    const auto openVisit = [&shell, module](const std::string& visitId) {
      shell.openAbove({"consultation:" + visitId, module, visitId});
    };
    return new WardChartScreen(parts.model, wards->model(), route.argument, std::move(openPatient), printing,
                               WardChartTab::drugs, backFrom(shell, ModuleId::wards), consulting, openVisit,
                               shell.pageParent());
  });
  screens.add(ModuleId::wards, [parts, wards](const ShellRoute&, AppShell& shell) {
    return new WardsScreen(parts.model, wards->model(), [&shell](const std::string& admissionId) {
      shell.openWardChart(admissionId);
    }, shell.pageParent());
  });
  screens.add("billing:admissions", [parts, wards, printing, backFrom](const ShellRoute&, AppShell& shell) {
    return new AdmissionsCashierScreen(parts.model, wards->model(), patientOpener(shell),
                                       backFrom(shell, ModuleId::billing), printing, shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireWards(const WindowParts& parts) { return std::make_unique<WardsArea>(parts); }

}  // namespace morvanta::wards
