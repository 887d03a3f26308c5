#pragma once

#include "host/engine_area.h"

namespace morvanta::inline immunisation {

// Immunisation: the schedules and the doses given.
const EngineArea& immunisationArea();

}  // namespace morvanta::immunisation
