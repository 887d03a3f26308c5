#pragma once

#include "host/engine_area.h"

namespace morvanta::inline numbering {

// The blocks of numbers the cloud hands out, which the numbered records take theirs from.
const EngineArea& numberingArea();

}  // namespace morvanta::numbering
