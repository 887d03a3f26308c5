#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The insurers' claims.
const EngineArea& claimsArea();

}  // namespace morvanta
