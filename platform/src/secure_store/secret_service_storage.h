#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "secure_store/indexed_secure_store.h"
#include "secure_store/protected_storage.h"

namespace morvanta {

// Protected storage in the desktop's keyring, through the freedesktop Secret
// Service (the store browsers and mail clients use on Linux): one item per
// key in the default collection, found by the attributes "application"
// ("morvanta"), "instance" and "key", its secret the value's bytes as they
// are. Failures of the service raise StateError.
class SecretServiceStorage final : public ProtectedStorage {
 public:
  static constexpr const char* kSchemaName = "org.morvanta.SecureStore";

  explicit SecretServiceStorage(std::string instanceName);

  std::optional<std::string> read(const std::string& key) const override;
  void write(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

  // None when a session bus is there, the service answers on it within the
  // bound and its default collection is unlocked; otherwise why not, as a
  // short phrase ("no desktop session bus", "the keyring is locked", …).
  static std::optional<std::string> unreachableReason(std::chrono::milliseconds bound);

 private:
  std::string instance_;
};

// The device's secure store in the desktop's keyring. The instance is one of
// each item's attributes, so the keys themselves are stored unscoped.
class SecretServiceSecureStore final : public IndexedSecureStore {
 public:
  explicit SecretServiceSecureStore(const std::string& instanceName);
};

}  // namespace morvanta
