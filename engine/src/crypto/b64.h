#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta::B64 {

// base64url (RFC 4648 section 5) with every "=" removed.
std::string encode(std::span<const std::uint8_t> bytes);

// Accepts the text with or without its padding. Raises FormatError for a length
// of 1 modulo 4 or a character outside the alphabet.
Bytes decode(std::string_view text);

}  // namespace morvanta::B64
