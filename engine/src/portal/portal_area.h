#pragma once

#include "host/engine_area.h"

namespace morvanta::inline portal {

// The patient portal: what patients book and pay for online.
const EngineArea& portalArea();

}  // namespace morvanta::portal
