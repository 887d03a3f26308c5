#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The printed documents, their measures and the printers.
const EngineArea& printingArea();

}  // namespace morvanta
