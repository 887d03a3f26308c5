/*
 * Registers a factory that builds the dashboard screen with the card an area supplies, and passes
 * the figures reported by that card on to the screen. The last figures are shared between the area
 * and the factory, so they outlast a single screen.
 */
#include "features/dashboard/dashboard_wiring.h"

#include <QPointer>

#include <memory>

#include "features/dashboard/dashboard_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/engine_shell_model.h"

namespace morvanta::inline dashboard {

DashboardArea::DashboardArea(const WindowParts& parts)
    : parts_(parts), kept_(std::make_shared<std::optional<DayFigures>>()) {}

DashboardArea::~DashboardArea() = default;

void DashboardArea::addScreens(ScreenRegistry& screens) {
  screens.add(ModuleId::dashboard, [parts = parts_, kept = kept_](const ShellRoute&, AppShell& shell) {
    // The card is made before the page, so its callback gets a holder that is still empty. Figures
    // reported before the page exists are only kept, and the page's constructor then receives
    // them.
    auto screen = std::make_shared<QPointer<DashboardScreen>>();
    auto dayFigures = [kept, screen](std::int64_t visits, std::int64_t revenueKobo) {
      const DayFigures day{visits, revenueKobo};
      if (*kept == day) return;
      *kept = day;
      if (*screen) (*screen)->setDayFigures(day);
    };
    QWidget* card = parts.areas.dashboardCard(shell, dayFigures);
    auto* page = new DashboardScreen(parts.model, [&shell](const std::string& id) { shell.drill(id); },
                                     kept->has_value() ? *kept : parts.model.dayFigures(), card,
                                     shell.pageParent());
    *screen = page;
    return page;
  });
}

std::unique_ptr<AppArea> wireDashboard(const WindowParts& parts) { return std::make_unique<DashboardArea>(parts); }

}  // namespace morvanta::dashboard
