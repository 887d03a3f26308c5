#include "features/dashboard/dashboard_wiring.h"

#include <QPointer>

#include <memory>

#include "features/dashboard/dashboard_screen.h"
#include "features/reports/daily_brief_panel.h"
#include "features/reports/daily_brief_rules.h"
#include "features/reports/engine_reports_model.h"
#include "features/shell/app_shell.h"
#include "features/shell/engine_shell_model.h"
#include "widgets/guarded_call.h"

namespace morvanta {

void openBriefDrill(AppShell& shell, EngineReportsModel& reports, const std::string& title,
                    const std::vector<std::string>& eventIds) {
  if (std::optional<DrillDown> d = guardedNow(&shell, [&] { return reports.drill(title, eventIds); })) {
    shell.showDrill(*d);
  }
}

void wireDashboard(const WindowParts& parts, ScreenRegistry& screens, EngineReportsModel& reports) {
  EngineReportsModel* model = &reports;
  // What the brief last reported, kept for the window: a rebuilt dashboard shows it at once.
  auto kept = std::make_shared<std::optional<DayFigures>>();
  screens.add(ModuleId::dashboard, [parts, model, kept](const ShellRoute&, AppShell& shell) {
    const EffectivePermissions permissions = parts.model.permissions();
    auto screen = std::make_shared<QPointer<DashboardScreen>>();
    std::function<void()> openReports;
    if (moduleById(ModuleId::reports).visibleFor(permissions)) openReports = [&shell] { shell.open(ModuleId::reports); };
    BriefDrill drill = [&shell, model](const std::string& title, const std::vector<std::string>& ids) {
      openBriefDrill(shell, *model, title, ids);
    };
    auto dayFigures = [kept, screen](std::int64_t visits, std::int64_t revenueKobo) {
      const DayFigures day{visits, revenueKobo};
      if (*kept == day) return;
      *kept = day;
      if (*screen) (*screen)->setDayFigures(day);
    };
    auto* card = new DailyBriefCard(*model, parts.loop, briefAccessFor(permissions), std::move(drill),
                                    std::move(openReports), std::move(dayFigures));
    auto* page = new DashboardScreen(parts.model, [&shell](const std::string& id) { shell.drill(id); },
                                     kept->has_value() ? *kept : parts.model.dayFigures(), card);
    *screen = page;
    return page;
  });
}

}  // namespace morvanta
