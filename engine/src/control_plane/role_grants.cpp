/*
 * Judges a member by roles alone, through an EffectivePermission built with no capabilities, and
 * filters the active staff with the same test.
 */
#include "control_plane/role_grants.h"

#include "auth/effective_permissions.h"

namespace morvanta::inline control_plane {

bool rolesGrant(ControlPlane& controlPlane, const StaffUser& user, std::string_view permissionKey) {
  std::vector<std::string> keys = controlPlane.permissionsOf(user);
  EffectivePermission roles(Session::Keys(keys.begin(), keys.end()), CapabilitySet::none());
  // With no capabilities given, a denial for some reason other than role still means that the
  // roles grant the key.
  return roles.denialReason(permissionKey) != DenialReason::role;
}

std::vector<StaffUser> staffGranted(ControlPlane& controlPlane, std::string_view permissionKey) {
  std::vector<StaffUser> out;
  for (StaffUser& user : controlPlane.activeStaff()) {
    if (rolesGrant(controlPlane, user, permissionKey)) out.push_back(std::move(user));
  }
  return out;
}

}  // namespace morvanta::control_plane
