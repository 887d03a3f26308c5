#pragma once

#include "host/engine_area.h"

namespace morvanta::inline reports {

// The reports over the facility's records.
const EngineArea& reportsArea();

}  // namespace morvanta::reports
