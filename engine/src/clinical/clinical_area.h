#pragma once

#include "host/engine_area.h"

namespace morvanta::inline clinical {

// The clinical record: consultations, notes, orders and their access.
const EngineArea& clinicalArea();

}  // namespace morvanta::clinical
