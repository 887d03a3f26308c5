#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities/capability.h"

namespace morvanta::inline sync {

// Which events a device may hold: an event's slice is its type up to the
// first ".", and each department slice goes only to devices holding one of
// its capabilities. The facility-wide slices go to every device.
namespace Slices {

// One row of the department table: the slice and the capabilities that see it.
struct Entry {
  std::string_view slice;
  CapabilitySet seenBy;
};

// "device", "facility", "staff", "catalog", "role", "sim".
std::span<const std::string_view> facilityWide();
// The 36 department slices, in table order.
std::span<const Entry> table();

// "patient.registered" -> "patient"; a type without "." is its own slice.
std::string prefixOf(std::string_view eventType);

bool isFacilityWide(std::string_view slice);
// The table's entry for the slice, or null for a facility-wide or unlisted one.
const Entry* entryOf(std::string_view slice);
// Facility-wide or listed: a slice the facility's log may carry at all.
bool isKnown(std::string_view slice);
// Whether a device holding `capabilities` may hold an event of this type:
// facility-wide, or listed with at least one of its capabilities held.
bool isVisible(std::string_view eventType, const CapabilitySet& capabilities);

// The department slices none of whose capabilities the set holds, in table
// order; never a facility-wide slice.
std::vector<std::string> prefixesNotVisibleTo(const CapabilitySet& capabilities);

// Kinds that only the cloud (or the portals behind it) may originate: every
// platform event of the facility-wide slices other than the station's own
// device, sign-in and leave events, and the portal's decisions and outcomes.
// No station may push one, and no pull may take one from any other author.
bool isCloudOriginOnly(std::string_view eventType);

// Whether an author of the role the platform gave it ("hub", "standby",
// "station") may originate the kind. The one cloud kind a device writes is
// "device.enrolled": a hub or standby records with it a device it admitted
// under its delegation, and it travels like the device's other events.
bool mayOriginate(std::string_view eventType, std::string_view authorRole);

}  // namespace Slices
}  // namespace morvanta::sync
