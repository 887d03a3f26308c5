#include "features/dashboard/dashboard_wiring.h"

#include "features/dashboard/dashboard_screen.h"
#include "features/shell/app_shell.h"
#include "features/shell/engine_shell_model.h"

namespace morvanta {

void wireDashboard(const WindowParts& parts, ScreenRegistry& screens) {
  screens.add(ModuleId::dashboard, [parts](const ShellRoute&, AppShell& shell) {
    return new DashboardScreen(parts.model, [&shell](const std::string& id) { shell.drill(id); },
                               parts.model.dayFigures());
  });
}

}  // namespace morvanta
