#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/signing.h"

namespace morvanta {

// How every request of this device is signed, to the cloud and on the LAN.
// The string to sign is METHOD "\n" PATH "\n" TIMESTAMP "\n" NONCE "\n"
// BODYHASH; PATH has no query string, so a pull's query is not signed.
namespace RequestSigning {

inline constexpr const char* kDeviceHeader = "X-Morvanta-Device";
inline constexpr const char* kTimestampHeader = "X-Morvanta-Timestamp";
inline constexpr const char* kNonceHeader = "X-Morvanta-Nonce";
inline constexpr const char* kSignatureHeader = "X-Morvanta-Signature";

// Lower-case hex SHA-256 of the body; an empty body hashes the empty input.
std::string bodyHash(std::span<const std::uint8_t> body);
std::string bodyHash(std::string_view body);

std::string stringToSign(std::string_view method, std::string_view path, std::string_view timestamp,
                         std::string_view nonce, std::string_view body);
// The same for a body whose hash is already known (a raw upload): the hash
// is given in place of the body.
std::string stringToSignWithHash(std::string_view method, std::string_view path, std::string_view timestamp,
                                 std::string_view nonce, std::string_view hash);

// Unpadded base64url Ed25519 signature of the string's UTF-8 bytes.
std::string sign(const SigningKey& key, std::string_view stringToSign);
// The four headers of a request signed by `device` at `timestamp` with
// `nonce`, over the body whose hash is given.
std::vector<std::pair<std::string, std::string>> headers(const SigningKey& key, std::string_view method,
                                                         std::string_view path, std::string device,
                                                         std::string timestamp, std::string nonce,
                                                         std::string_view bodyHash);
// False for a signature that is not base64url or not 64 bytes.
bool verify(const VerifyingKey& key, std::string_view stringToSign, std::string_view signature);

}  // namespace RequestSigning
}  // namespace morvanta
