#pragma once

#include "host/engine_area.h"

namespace morvanta::inline imports {

// Patients imported from another system's export.
const EngineArea& importsArea();

}  // namespace morvanta::imports
