#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Messages to patients: the SMS requests and the cloud's outcomes.
const EngineArea& communicationsArea();

}  // namespace morvanta
