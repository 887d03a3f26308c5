#pragma once

#include "host/engine_area.h"

namespace morvanta::inline visits {

// The patients' visits and their queues.
const EngineArea& visitsArea();

}  // namespace morvanta::visits
