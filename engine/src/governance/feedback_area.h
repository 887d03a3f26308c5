#pragma once

#include "host/engine_area.h"

namespace morvanta::inline governance {

// Patients' feedback and complaints.
const EngineArea& feedbackArea();

}  // namespace morvanta::governance
