/*
 * Encrypts a master key under a key-encryption key with AES-256-GCM and converts the result to and
 * from JSON. deriveKek makes the 32-byte key from two secrets and a salt, wrap produces nonce,
 * ciphertext and tag, and unwrap reverses it. The lease text travels in the clear but is
 * authenticated, so unwrap fails if it was altered.
 */
#include "crypto/key_wrapping.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/errors.h"
#include "crypto/b64.h"
#include "crypto/hkdf.h"
#include "crypto/signing.h"

namespace morvanta {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Part of the key derivation: changing it changes every derived key, and keys wrapped before would
// no longer unwrap.
constexpr char kInfo[] = "morvanta/dmk/v1";

// Frees the OpenSSL context on every way out, including the throws in wrap and unwrap. Copying is
// deleted because two owners would free the same context twice.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  CipherCtx() {
    if (ctx == nullptr) throw CryptoError("EVP_CIPHER_CTX_new failed");
  }
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

void requireKey(std::span<const std::uint8_t> kek) {
  if (kek.size() != kKeySize) throw ArgumentError("key-encryption keys are 32 bytes");
}

// The reference points into the JSON value, so it is good only while that value lives unchanged.
const std::string& textMember(const Json& json, const char* name) {
  auto it = json.find(name);
  if (it == json.end() || !it->is_string()) throw TypeError(std::string("wrapped key member ") + name + " is not a text");
  return it->get_ref<const std::string&>();
}

const unsigned char* aad(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Json WrappedKey::toJson() const {
  return Json{{"v", 1},
              {"lease_issued_at", leaseIssuedAt},
              {"nonce", B64::encode(nonce)},
              {"ct", B64::encode(ct)},
              {"mac", B64::encode(mac)}};
}

// A missing or non-text member raises TypeError before anything is decoded; bad base64url then
// raises FormatError. Nonce and tag lengths are left for unwrap to check.
WrappedKey WrappedKey::fromJson(const Json& json) {
  if (!json.is_object()) throw TypeError("a wrapped key is a JSON object");
  WrappedKey key;
  key.leaseIssuedAt = textMember(json, "lease_issued_at");
  const std::string& nonce = textMember(json, "nonce");
  const std::string& ct = textMember(json, "ct");
  const std::string& mac = textMember(json, "mac");
  key.nonce = B64::decode(nonce);
  key.ct = B64::decode(ct);
  key.mac = B64::decode(mac);
  return key;
}

namespace KeyWrapping {

// The secrets are joined in argument order, so swapping two different ones generally gives another
// key. The info drops its terminating zero and is 15 bytes long.
SecureBytes deriveKek(std::string_view salt, std::span<const std::uint8_t> first,
                      std::span<const std::uint8_t> second) {
  SecureBytes ikm(first.begin(), first.end());
  ikm.insert(ikm.end(), second.begin(), second.end());
  return hkdfSha256(ikm, {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()},
                    {reinterpret_cast<const std::uint8_t*>(kInfo), sizeof kInfo - 1}, kKeySize);
}

SecureBytes newMasterKey() {
  SecureBytes key(kKeySize);
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) throw CryptoError("RAND_bytes failed");
  return key;
}

WrappedKey wrap(std::span<const std::uint8_t> kek, const std::string& associatedText,
                std::span<const std::uint8_t> masterKey) {
  requireKey(kek);
  WrappedKey out;
  out.leaseIssuedAt = associatedText;
  // A fresh random nonce for each call, since GCM must not repeat one under the same key.
  out.nonce.resize(kNonceSize);
  if (RAND_bytes(out.nonce.data(), static_cast<int>(out.nonce.size())) != 1) throw CryptoError("RAND_bytes failed");
  out.ct.resize(masterKey.size());
  out.mac.resize(kTagSize);

  CipherCtx c;
  int len = 0;
  // The order matters: cipher, nonce length, then key and nonce, then the associated text (a null
  // output marks it as such), then the data. The tag exists only after the final step. GCM adds no
  // padding, so a 32-byte master key gives 32 bytes of ciphertext.
  bool ok = EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, kek.data(), out.nonce.data()) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, aad(associatedText), static_cast<int>(associatedText.size())) == 1 &&
            EVP_EncryptUpdate(c.ctx, out.ct.data(), &len, masterKey.data(), static_cast<int>(masterKey.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, out.ct.data() + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out.mac.data()) == 1;
  if (!ok) throw CryptoError("AES-GCM encryption failed");
  return out;
}

SecureBytes unwrap(std::span<const std::uint8_t> kek, const WrappedKey& wrapped) {
  requireKey(kek);
  // OpenSSL will read exactly 12 and 16 bytes from these buffers, so the lengths must be settled
  // first. A wrong length raises the same error as a tag that does not match.
  if (wrapped.nonce.size() != kNonceSize || wrapped.mac.size() != kTagSize) {
    throw AuthenticationError("the wrapped database key does not authenticate");
  }
  SecureBytes out(wrapped.ct.size());
  CipherCtx c;
  int len = 0;
  const std::string& text = wrapped.leaseIssuedAt;
  bool ok = EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, kek.data(), wrapped.nonce.data()) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, aad(text), static_cast<int>(text.size())) == 1 &&
            EVP_DecryptUpdate(c.ctx, out.data(), &len, wrapped.ct.data(), static_cast<int>(wrapped.ct.size())) == 1;
  if (!ok) throw CryptoError("AES-GCM decryption failed");
  // A copy, because the control call takes a non-const pointer and the wrapped key is const.
  Bytes tag = wrapped.mac;
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) {
    throw CryptoError("AES-GCM decryption failed");
  }
  // The tag is compared here, over both ciphertext and lease text. Until this succeeds the
  // decrypted bytes are unverified, so they must not leave the function earlier.
  if (EVP_DecryptFinal_ex(c.ctx, out.data() + len, &len) != 1) {
    throw AuthenticationError("the wrapped database key does not authenticate");
  }
  return out;
}

}  // namespace KeyWrapping
}  // namespace morvanta
