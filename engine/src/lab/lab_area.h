#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The laboratory: specimens, results and their release.
const EngineArea& labArea();

}  // namespace morvanta
