#pragma once

#include "host/engine_area.h"

namespace morvanta::inline printing {

// The printed documents, their measures and the printers.
const EngineArea& printingArea();

}  // namespace morvanta::printing
