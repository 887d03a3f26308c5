#pragma once

#include "host/engine_area.h"

namespace morvanta::inline finance {

// Finance: expenses, purchases and the facility's accounts.
const EngineArea& financeArea();

}  // namespace morvanta::finance
