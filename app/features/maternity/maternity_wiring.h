#pragma once

// The maternity part of the window: the Maternity module's screen and the
// page of one pregnancy, both on the window's one maternity model.
#include <functional>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineMaternityModel;

void wireMaternity(const WindowParts& parts, ScreenRegistry& screens, std::function<EngineMaternityModel&()> model);

}  // namespace morvanta
