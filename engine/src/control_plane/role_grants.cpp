#include "control_plane/role_grants.h"

#include "auth/effective_permissions.h"

namespace morvanta {

bool rolesGrant(ControlPlane& controlPlane, const StaffUser& user, std::string_view permissionKey) {
  std::vector<std::string> keys = controlPlane.permissionsOf(user);
  EffectivePermission roles(Session::Keys(keys.begin(), keys.end()), CapabilitySet::none());
  return roles.denialReason(permissionKey) != DenialReason::role;
}

}  // namespace morvanta
