#pragma once

#include "host/engine_area.h"

namespace morvanta::inline hub {

// Whether this device is the facility's hub: its failover.
const EngineArea& hubArea();

}  // namespace morvanta::hub
