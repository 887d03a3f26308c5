#pragma once

#include <memory>
#include <vector>

#include "projections/projector.h"

namespace morvanta {

// The system's projectors, newly built, in their fixed order: the areas'
// (engineAreas()), each area's in its own order.
std::vector<std::unique_ptr<Projector>> engineProjectors();

}  // namespace morvanta
