/*
 * Signs and checks raw messages and JSON documents with Ed25519 through OpenSSL. A signing key is
 * built from its seed, from which the public half is derived. signDocument and verifyDocument must
 * encode the same body, the document with "kid" but without "signature" in canonical JSON, or no
 * signature would match. Key handles are reference-counted, while each sign or verify call has a
 * digest context of its own.
 */
#include "crypto/signing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/errors.h"
#include "crypto/b64.h"
#include "crypto/canonical_json.h"

namespace morvanta {
namespace {

constexpr std::size_t kSeedSize = 32;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

// Takes over a newly made key. OpenSSL reports failure as null, which throws here, so callers
// never hold an empty pointer.
std::shared_ptr<EVP_PKEY> owned(EVP_PKEY* key) {
  if (key == nullptr) throw CryptoError("Ed25519 key could not be made");
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Frees the context on every way out, throws included. It can't be copied, since two owners would
// free one context twice.
struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  MdCtx() {
    if (ctx == nullptr) throw CryptoError("EVP_MD_CTX_new failed");
  }
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
};

}  // namespace

VerifyingKey::VerifyingKey(std::string keyId, Bytes publicKey)
    : keyId_(std::move(keyId)), publicKey_(std::move(publicKey)) {}

VerifyingKey VerifyingKey::fromBase64(std::string keyId, std::string_view publicKeyB64) {
  return VerifyingKey(std::move(keyId), B64::decode(publicKeyB64));
}

std::string VerifyingKey::publicKeyBase64() const { return B64::encode(publicKey_); }

EVP_PKEY* VerifyingKey::pkey() const {
  if (publicKey_.size() != kPublicKeySize) throw ArgumentError("Ed25519 public keys are 32 bytes");
  if (!pkey_) {
    pkey_ = owned(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey_.data(), publicKey_.size()));
  }
  return pkey_.get();
}

SigningKey::SigningKey(std::string keyId, SecureBytes seed, std::shared_ptr<EVP_PKEY> pkey, Bytes publicKey)
    : keyId_(std::move(keyId)), seed_(std::move(seed)), pkey_(std::move(pkey)), publicKey_(std::move(publicKey)) {}

SigningKey SigningKey::generate(std::string keyId) {
  SecureBytes seed(kSeedSize);
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) throw CryptoError("RAND_bytes failed");
  // fromSeed keeps its own copy; this one is wiped when it is freed.
  return fromSeed(std::move(keyId), seed);
}

SigningKey SigningKey::fromSeed(std::string keyId, std::span<const std::uint8_t> seed) {
  if (seed.size() != kSeedSize) throw ArgumentError("Ed25519 seeds are 32 bytes");
  auto pkey = owned(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  Bytes pub(kPublicKeySize);
  std::size_t len = pub.size();
  // len goes in as the room in the buffer and comes back as the bytes written.
  if (EVP_PKEY_get_raw_public_key(pkey.get(), pub.data(), &len) != 1 || len != kPublicKeySize) {
    throw CryptoError("Ed25519 public key could not be read");
  }
  return SigningKey(std::move(keyId), SecureBytes(seed.begin(), seed.end()), std::move(pkey), std::move(pub));
}

Bytes SigningKey::signBytes(std::span<const std::uint8_t> message) const {
  MdCtx md;
  // The digest type stays null because Ed25519 does its own hashing and OpenSSL refuses a separate
  // one.
  if (EVP_DigestSignInit(md.ctx, nullptr, nullptr, nullptr, pkey_.get()) != 1) {
    throw CryptoError("Ed25519 signing could not start");
  }
  Bytes signature(kSignatureSize);
  std::size_t len = signature.size();
  if (EVP_DigestSign(md.ctx, signature.data(), &len, message.data(), message.size()) != 1 || len != kSignatureSize) {
    throw CryptoError("Ed25519 signing failed");
  }
  return signature;
}

Json SigningKey::signDocument(const Json& document) const {
  Json copy = document;
  // An earlier signature must go before encoding, so that signing a signed document again covers
  // only its content. "kid" is set first too, which puts it under the signature.
  copy.erase("signature");
  copy["kid"] = keyId_;
  copy["signature"] = B64::encode(signBytes(CanonicalJson::encode(copy)));
  return copy;
}

VerifyingKey SigningKey::verifyingKey() const { return VerifyingKey(keyId_, publicKey_); }

bool Verifier::verifyBytes(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                           const VerifyingKey& key) {
  if (signature.size() != kSignatureSize) throw ArgumentError("Ed25519 signatures are 64 bytes");
  EVP_PKEY* pkey = key.pkey();
  MdCtx md;
  if (EVP_DigestVerifyInit(md.ctx, nullptr, nullptr, nullptr, pkey) != 1) {
    throw CryptoError("Ed25519 verification could not start");
  }
  // A mismatch gives 0 and other failures may give a negative number, so only 1 counts as valid.
  return EVP_DigestVerify(md.ctx, signature.data(), signature.size(), message.data(), message.size()) == 1;
}

bool Verifier::verifyDocument(const Json& document, const VerifyingKey& key) {
  if (!document.is_object()) return false;
  auto sig = document.find("signature");
  if (sig == document.end() || !sig->is_string()) return false;
  auto kid = document.find("kid");
  if (kid == document.end() || !kid->is_string() || kid->get_ref<const std::string&>() != key.keyId()) return false;
  Json body = document;
  // "kid" stays in the body because it was signed with the rest.
  body.erase("signature");
  Bytes message = CanonicalJson::encode(body);
  Bytes signature;
  try {
    signature = B64::decode(sig->get_ref<const std::string&>());
  } catch (const FormatError&) {
    return false;
  }
  // Text that decodes to, say, 63 bytes gets this far and raises ArgumentError.
  return verifyBytes(message, signature, key);
}

}  // namespace morvanta
