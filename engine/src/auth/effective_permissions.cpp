#include "auth/effective_permissions.h"

namespace morvanta::inline auth {
namespace {

constexpr std::string_view kWildcard = ".*";

}  // namespace

EffectivePermission::EffectivePermission(Keys keys, CapabilitySet capabilities)
    : keys_(std::move(keys)), capabilities_(capabilities) {
  // A module never holds a ".", so only "<module>.*" with a dot-free module can
  // ever match; those are kept apart so that a check needs no text built.
  for (const std::string& key : keys_) {
    if (!key.ends_with(kWildcard)) continue;
    std::string_view module = std::string_view(key).substr(0, key.size() - kWildcard.size());
    if (module.find('.') == std::string_view::npos) wildcardModules_.emplace(module);
  }
}

std::optional<DenialReason> EffectivePermission::denialReason(std::string_view key) const {
  if (!keys_.contains(key) && !wildcardModules_.contains(moduleOf(key))) return DenialReason::role;
  CapabilitySet required = requiredCapabilities(key);
  if (!required.empty() && !capabilities_.hasAnyOf(required)) return DenialReason::device;
  return std::nullopt;
}

}  // namespace morvanta::auth
