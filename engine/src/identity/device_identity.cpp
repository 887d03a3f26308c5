/*
 * Keeps the device's key pair in the secure store as an encoded seed and rebuilds the pair from it
 * on later loads. The key id is stored apart from the seed, so the id can change while the key
 * stays the same.
 */
#include "identity/device_identity.h"

#include <openssl/crypto.h>

#include "core/errors.h"
#include "crypto/b64.h"

namespace morvanta {
namespace {

constexpr std::size_t kSeedSize = 32;

// Wipes a plain buffer that held key material.
template <class Buffer>
void cleanse(Buffer& buffer) {
  if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
}

SigningKey keyFromStoredSeed(std::string keyId, std::string& seedText) {
  Bytes seed;
  try {
    seed = B64::decode(seedText);
  } catch (const FormatError&) {
    // Malformed text becomes an empty seed, so it meets the same size error as, say, a 31-byte
    // one, after seedText has been wiped.
    seed.clear();
  }
  cleanse(seedText);
  if (seed.size() != kSeedSize) {
    cleanse(seed);
    // No source: the text is the device's private seed.
    throw FormatError("the stored device seed does not decode");
  }
  SigningKey key = SigningKey::fromSeed(std::move(keyId), seed);
  cleanse(seed);
  return key;
}

}  // namespace

DeviceIdentity::DeviceIdentity(SigningKey key)
    : signingKey_(std::move(key)), publicKey_(signingKey_.verifyingKey().publicKeyBase64()) {}

DeviceIdentity DeviceIdentity::loadOrCreate(SecureStore& store) {
  std::string keyId = store.read(SecureKeys::kDeviceId).value_or(kEnrollingKeyId);
  std::optional<std::string> seedText = store.read(SecureKeys::kDeviceSeed);
  if (seedText) return DeviceIdentity(keyFromStoredSeed(std::move(keyId), *seedText));

  SigningKey key = SigningKey::generate(std::move(keyId));
  std::string encoded = B64::encode(key.seedBytes());
  // Written before the identity is returned: if the store raises, no caller holds a key that the
  // next start could not reload.
  store.write(SecureKeys::kDeviceSeed, encoded);
  cleanse(encoded);
  return DeviceIdentity(std::move(key));
}

DeviceIdentity DeviceIdentity::withDeviceId(SecureStore& store, const std::string& deviceId) const {
  store.write(SecureKeys::kDeviceId, deviceId);
  return DeviceIdentity(SigningKey::fromSeed(deviceId, signingKey_.seedBytes()));
}

}  // namespace morvanta
