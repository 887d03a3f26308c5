#pragma once

#include "host/engine_area.h"

namespace morvanta::inline wards {

// The wards: admissions, beds and their nights.
const EngineArea& wardsArea();

}  // namespace morvanta::wards
