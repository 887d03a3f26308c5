#pragma once

// The dashboard's part of the window: its screen, over the shell model.
#include "features/shell/screen_registry.h"

namespace morvanta {

void wireDashboard(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
