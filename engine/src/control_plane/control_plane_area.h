#pragma once

#include "host/engine_area.h"

namespace morvanta::inline control_plane {

// The facility's configuration and catalogues (the control plane itself is made at the opening).
const EngineArea& controlPlaneArea();

}  // namespace morvanta::control_plane
