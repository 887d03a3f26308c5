#pragma once

#include <memory>
#include <vector>

#include "projections/projector.h"

namespace morvanta {

// The system's projectors, newly built, in their fixed order. A new area
// adds its projector here, at its place.
std::vector<std::unique_ptr<Projector>> engineProjectors();

}  // namespace morvanta
