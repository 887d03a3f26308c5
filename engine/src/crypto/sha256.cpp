/*
 * Hashes bytes through OpenSSL's one-shot digest and spells the result as hex, with the text
 * overload sending its bytes down the same path.
 */
#include "crypto/sha256.h"

#include <openssl/evp.h>

#include "crypto/signing.h"

namespace morvanta {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != digest.size()) {
    throw CryptoError("SHA-256 failed");
  }
  return digest;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t b : sha256(bytes)) {
    // High half first: 0x3c gives '3' (0x3c >> 4 is 3), then 'c' (0x3c & 15 is 12).
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string sha256Hex(std::string_view text) {
  return sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace morvanta
