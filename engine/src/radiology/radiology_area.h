#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Radiology: its requests, studies and reports.
const EngineArea& radiologyArea();

}  // namespace morvanta
