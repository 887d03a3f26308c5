/*
 * Builds the text that a request's signature covers, signs it into headers and checks such a
 * signature. The signer and the checker must build that text byte for byte alike, so both forms of
 * it go through stringToSignWithHash. No state is kept between calls; the key comes in with each
 * one.
 */
#include "cloud/request_signing.h"

#include "core/errors.h"
#include "crypto/b64.h"
#include "crypto/sha256.h"

namespace morvanta::RequestSigning {
namespace {

constexpr std::size_t kHashDigits = 64;
constexpr std::size_t kSignatureSize = 64;

// A view, not a copy: the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string bodyHash(std::span<const std::uint8_t> body) { return sha256Hex(body); }
std::string bodyHash(std::string_view body) { return sha256Hex(body); }

std::string stringToSign(std::string_view method, std::string_view path, std::string_view timestamp,
                         std::string_view nonce, std::string_view body) {
  return stringToSignWithHash(method, path, timestamp, nonce, bodyHash(body));
}

std::string stringToSignWithHash(std::string_view method, std::string_view path, std::string_view timestamp,
                                 std::string_view nonce, std::string_view hash) {
  std::string text;
  // The 4 is for the four newlines between the five parts; no newline follows the hash.
  // kHashDigits only sizes the reservation, and the hash is appended as given.
  text.reserve(method.size() + path.size() + timestamp.size() + nonce.size() + kHashDigits + 4);
  text.append(method).append("\n").append(path).append("\n").append(timestamp).append("\n").append(nonce);
  text.append("\n").append(hash);
  return text;
}

std::string sign(const SigningKey& key, std::string_view stringToSign) {
  return B64::encode(key.signBytes(bytesOf(stringToSign)));
}

std::vector<std::pair<std::string, std::string>> headers(const SigningKey& key, std::string_view method,
                                                         std::string_view path, std::string device,
                                                         std::string timestamp, std::string nonce,
                                                         std::string_view bodyHash) {
  // Must come before the return: the timestamp and nonce are signed through views, and the moves
  // below may leave both strings empty.
  std::string signature = sign(key, stringToSignWithHash(method, path, timestamp, nonce, bodyHash));
  return {{kDeviceHeader, std::move(device)},
          {kTimestampHeader, std::move(timestamp)},
          {kNonceHeader, std::move(nonce)},
          {kSignatureHeader, std::move(signature)}};
}

bool verify(const VerifyingKey& key, std::string_view stringToSign, std::string_view signature) {
  Bytes raw;
  // Text that cannot be decoded counts as a failed signature, not as an error; exceptions other
  // than FormatError still reach the caller.
  try {
    raw = B64::decode(signature);
  } catch (const FormatError&) {
    return false;
  }
  // The 64 is counted in decoded bytes; as unpadded base64url that is 86 characters.
  if (raw.size() != kSignatureSize) return false;
  return Verifier::verifyBytes(bytesOf(stringToSign), raw, key);
}

}  // namespace morvanta::RequestSigning
