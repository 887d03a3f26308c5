#pragma once

#include <string>

#include "crypto/secure_bytes.h"
#include "crypto/signing.h"
#include "identity/secure_store.h"

namespace morvanta {

// The device's Ed25519 key pair, made once and kept in the secure store. Its key
// id is the device id the platform assigned, or "enrolling" before that.
class DeviceIdentity {
 public:
  static constexpr const char* kEnrollingKeyId = "enrolling";

  // Reloads the kept key pair, or makes and keeps a new one on first use.
  // A kept seed that does not decode to 32 bytes raises FormatError.
  static DeviceIdentity loadOrCreate(SecureStore& store);

  // Stores the device id and gives the same key pair under it as key id.
  DeviceIdentity withDeviceId(SecureStore& store, const std::string& deviceId) const;

  const SigningKey& signingKey() const { return signingKey_; }
  const std::string& keyId() const { return signingKey_.keyId(); }
  // The 32-byte public key, unpadded base64url.
  const std::string& publicKey() const { return publicKey_; }
  SecureBytes seedBytes() const { return signingKey_.seedBytes(); }

 private:
  explicit DeviceIdentity(SigningKey key);

  SigningKey signingKey_;
  std::string publicKey_;
};

}  // namespace morvanta
