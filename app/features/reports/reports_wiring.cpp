/*
 * Ties one reports model to its two readers, the module's screen and the dashboard's card; both
 * hold it by reference, so the area that owns it must outlive them. A drill from the card is read
 * from that same model and then handed to the shell to show.
 */
#include "features/reports/reports_wiring.h"

#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/reports/daily_brief_panel.h"
#include "features/reports/daily_brief_rules.h"
#include "features/reports/engine_reports_model.h"
#include "features/reports/reports_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/engine_shell_model.h"
#include "widgets/guarded_call.h"

namespace morvanta::inline reports {

ReportsArea::ReportsArea(const WindowParts& parts)
    : parts_(parts), model_(std::make_unique<EngineReportsModel>(parts.host)) {}

// Defined here because the header only declares the model's type, and the unique_ptr needs it
// complete to delete it.
ReportsArea::~ReportsArea() = default;

void ReportsArea::addScreens(ScreenRegistry& screens) {
  // The printing model is looked up once, at registration, and each screen opened later gets that
  // same pointer.
  screens.add(ModuleId::reports, [this, printing = windowPrinting(parts_.areas)](const ShellRoute&, AppShell& shell) {
    return new ReportsScreen(parts_.model, *model_, parts_.loop, printing, shell.pageParent());
  });
}

QWidget* ReportsArea::dashboardCard(AppShell& shell, const DayFiguresReport& dayFigures) {
  const EffectivePermissions permissions = parts_.model.permissions();
  std::function<void()> openReports;
  // Without the permission the function stays empty, and the card is handed nothing to call.
  if (moduleById(ModuleId::reports).visibleFor(permissions)) openReports = [&shell] { shell.open(ModuleId::reports); };
  EngineReportsModel* model = model_.get();
  BriefDrill drill = [&shell, model](const std::string& title, const std::vector<std::string>& ids) {
    openBriefDrill(shell, *model, title, ids);
  };
  return new DailyBriefCard(*model, parts_.loop, briefAccessFor(permissions), std::move(drill), std::move(openReports),
                            dayFigures);
}

void openBriefDrill(AppShell& shell, EngineReportsModel& reports, const std::string& title,
                    const std::vector<std::string>& eventIds) {
  // The shell navigates only once the read has given a result, and keeps its own copy of it.
  if (std::optional<DrillDown> d = guardedNow(&shell, [&] { return reports.drill(title, eventIds); })) {
    shell.showDrill(*d);
  }
}

std::unique_ptr<AppArea> wireReports(const WindowParts& parts) { return std::make_unique<ReportsArea>(parts); }

}  // namespace morvanta::reports
