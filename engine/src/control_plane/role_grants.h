#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/control_plane.h"
#include "events/event_envelope.h"

namespace morvanta::inline control_plane {

// Whether the user's roles grant the key, as the screens decide it: the key
// itself or its module's ".*". The device's capabilities play no part, so the
// answer is the same on every device.
bool rolesGrant(ControlPlane& controlPlane, const StaffUser& user, std::string_view permissionKey);

// The active members, by name, whose roles grant the key on that same rule:
// the people a screen may offer as the one who authorises it.
std::vector<StaffUser> staffGranted(ControlPlane& controlPlane, std::string_view permissionKey);

// Refuses, with the area's own refusal naming `field`, a member not on this
// device yet or one whose roles do not grant the key; "<name> cannot <verb
// phrase> (<key>).".
template <class Refusal>
void requireRoleGrant(ControlPlane& controlPlane, const std::string& userId, std::string_view permissionKey,
                      std::string_view verbPhrase, const std::string& field) {
  const std::optional<StaffUser> user = controlPlane.user(userId);
  if (!user) throw Refusal("That member of staff is not on this machine yet.", {{field, "Sync, then try again."}});
  if (!rolesGrant(controlPlane, *user, permissionKey)) {
    throw Refusal(user->name + " cannot " + std::string(verbPhrase) + " (" + std::string(permissionKey) + ").",
                  {{field, "Ask someone whose role allows it."}});
  }
}

// The acting member's own grant, for a service's record: the system actor
// always passes; "That member of staff is not on this machine yet. Sync, then
// try again." for one not here; any of `keys` will do, and the refusal names
// the first: "<name> cannot <verb phrase> (<key>).".
template <class Refusal>
void requireActorGrant(ControlPlane& controlPlane, const Actor& actor, const std::vector<std::string>& keys,
                       std::string_view verbPhrase) {
  if (actor.userId == "system") return;
  const std::optional<StaffUser> user = controlPlane.user(actor.userId);
  if (!user) throw Refusal("That member of staff is not on this machine yet. Sync, then try again.");
  for (const std::string& key : keys) {
    if (rolesGrant(controlPlane, *user, key)) return;
  }
  throw Refusal(user->name + " cannot " + std::string(verbPhrase) + " (" + (keys.empty() ? std::string() : keys.front()) +
                ").");
}

}  // namespace morvanta::control_plane
