#pragma once

#include <optional>
#include <string>

#include "core/types.h"

namespace morvanta {

// Text values under text keys, kept where the operating system protects them
// for the signed-in user. Every implementation scopes the keys by the instance
// and remembers what it wrote, so that destroyAll leaves nothing behind.
// Failures of the storage underneath are raised, never hidden.
class SecureStore {
 public:
  virtual ~SecureStore() = default;

  virtual std::optional<std::string> read(const std::string& key) = 0;
  // Replaces any value under the key.
  virtual void write(const std::string& key, const std::string& value) = 0;
  // Deleting a key that is absent is no error.
  virtual void remove(const std::string& key) = 0;
  // Removes every entry this store wrote, then its index.
  virtual void destroyAll() = 0;

  // None when the key is absent; FormatError when the value is not a JSON object.
  std::optional<Json> readJson(const std::string& key);
  // ArgumentError unless the value is a JSON object.
  void writeJson(const std::string& key, const Json& value);
};

// The entries the engine keeps in the secure store.
namespace SecureKeys {
inline constexpr const char* kDeviceId = "device.id";
inline constexpr const char* kDeviceSeed = "device.seed";
inline constexpr const char* kDeviceCertificate = "device.certificate";
inline constexpr const char* kDeviceRole = "device.role";
inline constexpr const char* kDeviceCapabilities = "device.capabilities";
inline constexpr const char* kDeviceLease = "device.lease";
inline constexpr const char* kDeviceHubDelegation = "device.hub_delegation";
inline constexpr const char* kWrappedMasterKey = "db.wrapped_master_key";
inline constexpr const char* kTlsCaRootPem = "tls.ca_root_pem";
inline constexpr const char* kTlsCertPem = "tls.cert_pem";
inline constexpr const char* kTlsKeyPem = "tls.key_pem";
inline constexpr const char* kPlatformKeyDirectory = "platform.key_directory";
}  // namespace SecureKeys

}  // namespace morvanta
