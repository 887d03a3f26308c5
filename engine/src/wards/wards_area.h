#pragma once

#include "host/engine_area.h"

namespace morvanta {

// The wards: admissions, beds and their nights.
const EngineArea& wardsArea();

}  // namespace morvanta
