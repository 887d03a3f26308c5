#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The document library.
const EngineArea& libraryArea();

}  // namespace morvanta
