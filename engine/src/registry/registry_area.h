#pragma once

#include "host/engine_area.h"

namespace morvanta::inline registry {

// The patients: registration, their numbers and their records.
const EngineArea& registryArea();

}  // namespace morvanta::registry
