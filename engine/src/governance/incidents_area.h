#pragma once

#include "host/engine_area.h"

namespace morvanta::inline governance {

// Incident reports.
const EngineArea& incidentsArea();

}  // namespace morvanta::governance
