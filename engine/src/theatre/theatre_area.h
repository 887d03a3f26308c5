#pragma once

#include "host/engine_area.h"

namespace morvanta::inline theatre {

// The theatres: their lists, procedures and records.
const EngineArea& theatreArea();

}  // namespace morvanta::theatre
