#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The patients' visits and their queues.
const EngineArea& visitsArea();

}  // namespace morvanta
