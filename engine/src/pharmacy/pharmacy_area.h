#pragma once

#include "host/engine_area.h"

namespace morvanta::inline pharmacy {

// The pharmacy: stock, prescriptions and their dispensing.
const EngineArea& pharmacyArea();

}  // namespace morvanta::pharmacy
