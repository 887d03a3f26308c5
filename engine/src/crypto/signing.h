#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/types.h"
#include "crypto/secure_bytes.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace morvanta {

// Raised when OpenSSL itself fails (out of memory, a broken library).
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key id and a 32-byte Ed25519 public key.
class VerifyingKey {
 public:
  VerifyingKey(std::string keyId, Bytes publicKey);
  // The length of the decoded bytes is not checked here; verification refuses
  // a key that is not 32 bytes.
  static VerifyingKey fromBase64(std::string keyId, std::string_view publicKeyB64);

  const std::string& keyId() const { return keyId_; }
  const Bytes& publicKey() const { return publicKey_; }
  std::string publicKeyBase64() const;

 private:
  friend class Verifier;
  EVP_PKEY* pkey() const;  // made on first use

  std::string keyId_;
  Bytes publicKey_;
  mutable std::shared_ptr<EVP_PKEY> pkey_;
};

// An Ed25519 key pair made from its 32-byte RFC 8032 seed, and the key id that
// signed documents carry under "kid".
class SigningKey {
 public:
  static SigningKey generate(std::string keyId);
  static SigningKey fromSeed(std::string keyId, std::span<const std::uint8_t> seed);

  const std::string& keyId() const { return keyId_; }
  SecureBytes seedBytes() const { return seed_; }
  Bytes signBytes(std::span<const std::uint8_t> message) const;
  // A copy of the document without "signature", with "kid" set to this key's
  // id, signed over its canonical JSON; the signature goes last.
  Json signDocument(const Json& document) const;
  VerifyingKey verifyingKey() const;

 private:
  SigningKey(std::string keyId, SecureBytes seed, std::shared_ptr<EVP_PKEY> pkey, Bytes publicKey);

  std::string keyId_;
  SecureBytes seed_;
  std::shared_ptr<EVP_PKEY> pkey_;
  Bytes publicKey_;
};

class Verifier {
 public:
  // True when the signature is valid. A signature that is not 64 bytes or a
  // key that is not 32 bytes raises ArgumentError rather than answering false.
  static bool verifyBytes(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                          const VerifyingKey& key);
  // False when "signature" is missing or not a text, when "kid" is not the
  // key's id, or when the signature is not base64url; other errors are raised.
  static bool verifyDocument(const Json& document, const VerifyingKey& key);
};

}  // namespace morvanta
