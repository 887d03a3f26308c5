#pragma once

#include <cstdint>
#include <span>

#include "crypto/secure_bytes.h"

namespace morvanta {

// HKDF-SHA256 (RFC 5869): extract with the salt, expand with the info.
SecureBytes hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                       std::span<const std::uint8_t> info, std::size_t length);

}  // namespace morvanta
