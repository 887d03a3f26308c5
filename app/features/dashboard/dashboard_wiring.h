#pragma once

// The dashboard's part of the window: its screen over the shell model, with
// the daily brief card over the reports model.
#include <string>
#include <vector>

#include "features/shell/app_area.h"

namespace morvanta {

class AppShell;
class EngineReportsModel;

// Reads the events behind a brief's line or tile and opens them above the
// dashboard; a drill that cannot be read opens nothing and says why at the foot.
void openBriefDrill(AppShell& shell, EngineReportsModel& reports, const std::string& title,
                    const std::vector<std::string>& eventIds);

void wireDashboard(const WindowParts& parts, ScreenRegistry& screens, EngineReportsModel& reports);

}  // namespace morvanta
