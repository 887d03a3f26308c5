#pragma once

#include "host/engine_area.h"

namespace morvanta::inline registry {

// Patients' cards and their fees (its projector goes late in the order, after the portal's).
const EngineArea& cardsArea();

}  // namespace morvanta::registry
