#pragma once

#include "host/engine_area.h"

namespace morvanta {

// Patients' feedback and complaints.
const EngineArea& feedbackArea();

}  // namespace morvanta
