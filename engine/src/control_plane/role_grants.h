#pragma once

#include <string_view>

#include "control_plane/control_plane.h"

namespace morvanta {

// Whether the user's roles grant the key, as the screens decide it: the key
// itself or its module's ".*". The device's capabilities play no part, so the
// answer is the same on every device.
bool rolesGrant(ControlPlane& controlPlane, const StaffUser& user, std::string_view permissionKey);

}  // namespace morvanta
