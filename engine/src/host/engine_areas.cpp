#include <map>
#include <stdexcept>
#include <string>

#include "communications/communications_area.h"
#include "host/engine_area.h"

namespace morvanta {

const std::vector<const EngineArea*>& engineAreas() {
  static const std::vector<const EngineArea*> all{
      &communicationsArea(),
  };
  return all;
}

std::vector<const EngineArea*> areasInBuildOrder(const std::vector<const EngineArea*>& areas) {
  std::map<std::string_view, const EngineArea*, std::less<>> byName;
  for (const EngineArea* area : areas) {
    if (!byName.emplace(area->name(), area).second) {
      throw std::logic_error("the area " + std::string(area->name()) + " is listed twice");
    }
  }
  enum class Mark { building, built };
  std::map<std::string_view, Mark, std::less<>> marks;
  std::vector<const EngineArea*> order;
  const auto visit = [&](const auto& self, const EngineArea& area) -> void {
    const auto [at, first] = marks.try_emplace(area.name(), Mark::building);
    if (!first) {
      if (at->second == Mark::building) {
        throw std::logic_error("the area " + std::string(area.name()) + " needs itself");
      }
      return;
    }
    for (std::string_view need : area.needs()) {
      const auto found = byName.find(need);
      if (found == byName.end()) {
        throw std::logic_error("the area " + std::string(area.name()) + " needs " + std::string(need) +
                               ", which is not listed");
      }
      self(self, *found->second);
    }
    at->second = Mark::built;
    order.push_back(&area);
  };
  for (const EngineArea* area : areas) visit(visit, *area);
  return order;
}

}  // namespace morvanta
