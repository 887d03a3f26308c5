#pragma once

#include "host/engine_area.h"

namespace morvanta::inline update {

// The updater and where it takes releases from.
const EngineArea& updateArea();

}  // namespace morvanta::update
