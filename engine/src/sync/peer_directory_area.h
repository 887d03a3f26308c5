#pragma once

#include "host/engine_area.h"

namespace morvanta::inline sync {

// The sync pass, its local feed and the directory of the facility's devices.
const EngineArea& peerDirectoryArea();

}  // namespace morvanta::sync
