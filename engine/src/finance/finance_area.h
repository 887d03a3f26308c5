#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Finance: expenses, purchases and the facility's accounts.
const EngineArea& financeArea();

}  // namespace morvanta
