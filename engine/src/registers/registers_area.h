#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The statutory registers.
const EngineArea& registersArea();

}  // namespace morvanta
