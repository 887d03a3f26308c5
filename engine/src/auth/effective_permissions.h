#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "auth/session.h"
#include "capabilities/capability.h"
#include "capabilities/permission.h"

namespace morvanta::inline auth {

// Why a key was refused: the roles do not grant it, or the device holds none
// of the capabilities it needs. A key refused on both counts is `role`.
enum class DenialReason { role, device };

// What the roles grant, against what the device may hold. A granted key made
// of a module and ".*" grants every key of that module.
class EffectivePermission {
 public:
  using Keys = Session::Keys;

  EffectivePermission() = default;
  EffectivePermission(Keys keys, CapabilitySet capabilities);

  const Keys& keys() const { return keys_; }
  const CapabilitySet& capabilities() const { return capabilities_; }

  bool allows(const Permission& permission) const { return !denialReason(permission.key()); }
  std::optional<DenialReason> denialReason(const Permission& permission) const {
    return denialReason(permission.key());
  }
  // Asked on every screen build: two set lookups and two table lookups, no
  // allocation.
  bool allows(std::string_view key) const { return !denialReason(key); }
  std::optional<DenialReason> denialReason(std::string_view key) const;

 private:
  Keys keys_;
  Keys wildcardModules_;  // "pharmacy" for a granted "pharmacy.*"
  CapabilitySet capabilities_;
};

// The permissions of a session on this device; none() while nobody is signed in.
class EffectivePermissions {
 public:
  static EffectivePermissions none() { return EffectivePermissions(); }
  static EffectivePermissions forSession(const Session& session, const CapabilitySet& capabilities) {
    return EffectivePermissions(EffectivePermission(session.permissionKeys(), capabilities), session);
  }

  const EffectivePermission& permission() const { return permission_; }
  const std::optional<Session>& session() const { return session_; }

  bool allows(std::string_view key) const { return !denialReason(key); }
  std::optional<DenialReason> denialReason(std::string_view key) const {
    if (!session_) return DenialReason::role;
    return permission_.denialReason(key);
  }

 private:
  EffectivePermissions() = default;
  EffectivePermissions(EffectivePermission permission, Session session)
      : permission_(std::move(permission)), session_(std::move(session)) {}

  EffectivePermission permission_;
  std::optional<Session> session_;
};

}  // namespace morvanta::auth
