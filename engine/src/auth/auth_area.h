#pragma once

#include "host/engine_area.h"

namespace morvanta::inline auth {

// The staff's sign-in: its tables (the sign-in itself is made at the opening).
const EngineArea& authArea();

}  // namespace morvanta::auth
