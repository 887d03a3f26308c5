#pragma once

#include "host/engine_area.h"

namespace morvanta::inline lab {

// The laboratory: specimens, results and their release.
const EngineArea& labArea();

}  // namespace morvanta::lab
