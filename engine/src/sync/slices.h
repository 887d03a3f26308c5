#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capabilities/capability.h"

namespace morvanta {

// Which events a device may hold: an event's slice is its type up to the
// first ".", and each department slice goes only to devices holding one of
// its capabilities. The facility-wide slices go to every device.
namespace Slices {

// "patient.registered" -> "patient"; a type without "." is its own slice.
std::string prefixOf(std::string_view eventType);

// The department slices none of whose capabilities the set holds, in table
// order; never a facility-wide slice.
std::vector<std::string> prefixesNotVisibleTo(const CapabilitySet& capabilities);

}  // namespace Slices
}  // namespace morvanta
