#include "enrolment/capability_changes.h"

#include <set>

#include "core/errors.h"
#include "sync/slices.h"

namespace morvanta {

int CapabilityChanges::applyReduction(EventStore& events, bool actingHub, const CapabilitySet& after,
                                      const CapabilitySet& removed) {
  if (actingHub) throw StateError(kActingHubRefusal);
  const std::vector<std::string> hidden = Slices::prefixesNotVisibleTo(after);
  const int rows = events.purgeForeignSlices(std::set<std::string>(hidden.begin(), hidden.end()));

  NewEvent acknowledged;
  acknowledged.eventType = "device.purge_acknowledged";
  acknowledged.aggregateType = "device";
  acknowledged.aggregateId = events.device().deviceId;
  acknowledged.payload = Json{{"removed_capabilities", removed.names()},
                              {"capability_hash_after", after.hash()},
                              {"rows_removed", rows}};
  events.append({acknowledged}, Actor::system());
  return rows;
}

}  // namespace morvanta
