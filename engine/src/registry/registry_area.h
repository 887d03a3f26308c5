#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The patients: registration, their numbers and their records.
const EngineArea& registryArea();

}  // namespace morvanta
