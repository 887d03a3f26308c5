/*
 * Asks each area in engineAreas() order for its projectors and moves them into one list, keeping
 * both orders.
 */
#include "host/engine_projectors.h"

#include "host/engine_area.h"

namespace morvanta {

std::vector<std::unique_ptr<Projector>> engineProjectors() {
  std::vector<std::unique_ptr<Projector>> all;
  for (const EngineArea* area : engineAreas()) {
    for (std::unique_ptr<Projector>& made : area->projectors()) all.push_back(std::move(made));
  }
  return all;
}

}  // namespace morvanta
