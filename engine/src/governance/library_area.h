#pragma once

#include "host/engine_area.h"

namespace morvanta::inline governance {

// The document library.
const EngineArea& libraryArea();

}  // namespace morvanta::governance
