#pragma once

#include "host/engine_area.h"

namespace morvanta::inline communications {

// Messages to patients: the SMS requests and the cloud's outcomes.
const EngineArea& communicationsArea();

}  // namespace morvanta::communications
