#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Remote consultations.
const EngineArea& telemedicineArea();

}  // namespace morvanta
