#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/types.h"
#include "events/event_envelope.h"

namespace morvanta::inline auth {

// The staff member signed in on this device: who, under which roles (those not
// retired, in the order of their role list), with the union of those roles'
// permission keys, since when (corrected time of the sign-in or PIN unlock).
class Session {
 public:
  using Keys = std::set<std::string, std::less<>>;

  Session(std::string userId, std::string displayName, std::vector<std::string> roleNames, Keys permissionKeys,
          Instant signedInAt)
      : userId_(std::move(userId)),
        displayName_(std::move(displayName)),
        roleNames_(std::move(roleNames)),
        permissionKeys_(std::move(permissionKeys)),
        signedInAt_(signedInAt) {}

  const std::string& userId() const { return userId_; }
  const std::string& displayName() const { return displayName_; }
  const std::vector<std::string>& roleNames() const { return roleNames_; }
  const Keys& permissionKeys() const { return permissionKeys_; }
  Instant signedInAt() const { return signedInAt_; }
  // The user under their first role, or "staff" when they have none.
  Actor actor() const { return Actor{userId_, roleNames_.empty() ? "staff" : roleNames_.front()}; }

 private:
  std::string userId_;
  std::string displayName_;
  std::vector<std::string> roleNames_;
  Keys permissionKeys_;
  Instant signedInAt_;
};

}  // namespace morvanta::auth
