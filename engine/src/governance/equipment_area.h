#pragma once

#include "host/engine_area.h"

namespace morvanta::inline governance {

// The equipment register and its depreciation.
const EngineArea& equipmentArea();

}  // namespace morvanta::governance
