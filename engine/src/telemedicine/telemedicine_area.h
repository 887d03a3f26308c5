#pragma once

#include "host/engine_area.h"

namespace morvanta::inline telemedicine {

// Remote consultations.
const EngineArea& telemedicineArea();

}  // namespace morvanta::telemedicine
