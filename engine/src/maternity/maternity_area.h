#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Maternity: pregnancies, deliveries and the newborn.
const EngineArea& maternityArea();

}  // namespace morvanta
