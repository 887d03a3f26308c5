/*
 * Converts bytes to and from hex, and to plain text, for tests to compare.
 */
#pragma once

#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta::test {

inline Bytes fromHex(std::string_view hex) {
  Bytes out;
  // Reads whole pairs only: "0a1" gives the single byte 0x0a, and the odd digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

template <class Range>
std::string toHex(const Range& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // Without the cast, a negative char would index before kDigits.
    out.push_back(kDigits[static_cast<std::uint8_t>(b) >> 4]);
    out.push_back(kDigits[static_cast<std::uint8_t>(b) & 15]);
  }
  return out;
}

inline std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace morvanta::test
