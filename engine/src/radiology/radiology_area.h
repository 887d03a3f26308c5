#pragma once

#include "host/engine_area.h"

namespace morvanta::inline radiology {

// Radiology: its requests, studies and reports.
const EngineArea& radiologyArea();

}  // namespace morvanta::radiology
