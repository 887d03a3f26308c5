/*
 * Derives a key of the requested length with OpenSSL's HKDF, passing the digest and the three
 * inputs as one parameter list. Every OpenSSL failure becomes a CryptoError, so a caller never
 * receives a partly derived key.
 */
#include "crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "crypto/signing.h"

namespace morvanta {

SecureBytes hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                       std::span<const std::uint8_t> info, std::size_t length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) throw CryptoError("HKDF is not available");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context keeps its own reference to the algorithm, so this one can go before the check
  // below, whichever way it turns out.
  EVP_KDF_free(kdf);
  if (ctx == nullptr) throw CryptoError("HKDF could not start");

  // OpenSSL takes the buffers as non-const but only reads them.
  auto mut = [](std::span<const std::uint8_t> s) { return const_cast<std::uint8_t*>(s.data()); };
  // A writable array because the parameter takes a non-const pointer; the size 0 below makes
  // OpenSSL measure the string itself.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, mut(ikm), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mut(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mut(info), info.size()),
      OSSL_PARAM_construct_end(),
  };
  SecureBytes out(length);
  int ok = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) throw CryptoError("HKDF failed");
  return out;
}

}  // namespace morvanta
