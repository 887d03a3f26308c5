#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Incident reports.
const EngineArea& incidentsArea();

}  // namespace morvanta
