#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Whether this device is the facility's hub: its failover.
const EngineArea& hubArea();

}  // namespace morvanta
