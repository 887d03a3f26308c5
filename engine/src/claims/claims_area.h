#pragma once

#include "host/engine_area.h"

namespace morvanta::inline claims {

// The insurers' claims.
const EngineArea& claimsArea();

}  // namespace morvanta::claims
