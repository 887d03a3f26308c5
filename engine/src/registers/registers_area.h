#pragma once

#include "host/engine_area.h"

namespace morvanta::inline registers {

// The statutory registers.
const EngineArea& registersArea();

}  // namespace morvanta::registers
