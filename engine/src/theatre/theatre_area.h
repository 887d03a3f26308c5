#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The theatres: their lists, procedures and records.
const EngineArea& theatreArea();

}  // namespace morvanta
