#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "crypto/secure_bytes.h"

namespace morvanta {

// The tag of a wrapped key did not match: another key-encryption key, other
// associated text, or altered bytes.
class AuthenticationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database master key, encrypted under a key-encryption key.
struct WrappedKey {
  std::string leaseIssuedAt;  // associated text, as the key was wrapped with it
  Bytes nonce;                // 12 bytes
  Bytes ct;                   // as long as the master key
  Bytes mac;                  // 16-byte GCM tag

  Json toJson() const;
  static WrappedKey fromJson(const Json& json);
};

namespace KeyWrapping {

// HKDF-SHA256 over first ‖ second, salted with the salt text's bytes, info
// "morvanta/dmk/v1", 32 bytes out.
SecureBytes deriveKek(std::string_view salt, std::span<const std::uint8_t> first,
                      std::span<const std::uint8_t> second);
SecureBytes newMasterKey();
// AES-256-GCM with a fresh 12-byte nonce and the associated text as AAD.
WrappedKey wrap(std::span<const std::uint8_t> kek, const std::string& associatedText,
                std::span<const std::uint8_t> masterKey);
// Raises AuthenticationError when the tag does not match.
SecureBytes unwrap(std::span<const std::uint8_t> kek, const WrappedKey& wrapped);

}  // namespace KeyWrapping
}  // namespace morvanta
