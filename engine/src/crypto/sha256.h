/*
 * Gives SHA-256 as 32 raw bytes or as hex text; a failed hash throws rather than returning.
 */
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace morvanta {

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

// 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view text);

}  // namespace morvanta
