#pragma once

#include "capabilities/capability.h"
#include "events/event_store.h"

namespace morvanta {

// What a device does when capabilities are taken from it: it drops the other
// devices' events it may no longer hold and records that it did.
namespace CapabilityChanges {

inline constexpr const char* kActingHubRefusal =
    "this device is the acting hub and holds the whole facility log; demote it before reducing its capabilities";

// Deletes the foreign events of the slices `after` does not see (their
// projected rows go with them), then appends "device.purge_acknowledged".
// The number of event rows deleted. StateError on the acting hub, which
// must keep the whole log; nothing is deleted or appended then.
int applyReduction(EventStore& events, bool actingHub, const CapabilitySet& after, const CapabilitySet& removed);

}  // namespace CapabilityChanges
}  // namespace morvanta
