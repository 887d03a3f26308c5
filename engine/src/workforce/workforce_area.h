#pragma once

#include "host/engine_area.h"

namespace morvanta::inline workforce {

// The workforce: staff records, rotas and leave.
const EngineArea& workforceArea();

}  // namespace morvanta::workforce
