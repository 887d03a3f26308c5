#pragma once

#include "host/engine_area.h"

namespace morvanta::inline maternity {

// Maternity: pregnancies, deliveries and the newborn.
const EngineArea& maternityArea();

}  // namespace morvanta::maternity
