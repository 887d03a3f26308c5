#pragma once

#include <string>
#include <string_view>

#include "capabilities/capability.h"

namespace morvanta {

// The text before the first "." of a permission key; the whole key without one.
constexpr std::string_view moduleOf(std::string_view key) { return key.substr(0, key.find('.')); }

// The capabilities of which a device must hold at least one for the key: by
// the full key first, else by its module; none for any other key.
CapabilitySet requiredCapabilities(std::string_view key);

// One permission key: module, object and verb joined by ".", such as
// "billing.receipt.issue".
class Permission {
 public:
  explicit Permission(std::string key) : key_(std::move(key)) {}

  const std::string& key() const { return key_; }
  std::string_view module() const { return moduleOf(key_); }
  CapabilitySet requiredCapabilities() const { return morvanta::requiredCapabilities(key_); }

 private:
  std::string key_;
};

}  // namespace morvanta
