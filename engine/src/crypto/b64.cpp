/*
 * Turns bytes into unpadded base64url text and back. Both directions work on groups of three bytes
 * and four characters, packed through one 24-bit integer. The decoder looks characters up in a
 * reverse table built at compile time from the encoder's alphabet, so the two cannot drift apart.
 */
#include "crypto/b64.h"

#include <array>

#include "core/errors.h"

namespace morvanta::B64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Entries outside the alphabet stay -1, which decode takes as the sign of a bad character; "=" is
// one of them.
constexpr std::array<std::int8_t, 256> makeReverse() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kReverse = makeReverse();

[[noreturn]] void malformed(std::string_view text) {
  throw FormatError("invalid base64url text", std::string(text.substr(0, 100)));
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The exact output length, four thirds rounded up: 1 byte gives 2 characters, 2 give 3, 3 give
  // 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
  } else if (rest == 2) {
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(kAlphabet[(n >> 6) & 63]);
  }
  return out;
}

Bytes decode(std::string_view text) {
  // Padding is made up to a multiple of four, then checked like any padding.
  std::size_t padded = text.size() + (4 - text.size() % 4) % 4;
  if (padded == 0) return {};
  auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '='; };
  std::size_t pads = 0;
  if (at(padded - 1) == '=') ++pads;
  if (pads == 1 && at(padded - 2) == '=') ++pads;
  // One leftover character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) malformed(text);

  Bytes out;
  out.reserve(padded / 4 * 3);
  for (std::size_t g = 0; g < padded; g += 4) {
    bool last = g + 4 == padded;
    // Only the last group may be short. An "=" anywhere else is looked up like a data character
    // and refused.
    std::size_t data = last ? 4 - pads : 4;
    if (data < 2) malformed(text);
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::int8_t v = 0;
      if (k < data) {
        v = kReverse[static_cast<unsigned char>(at(g + k))];
        if (v < 0) malformed(text);
      }
      // Missing positions shift in zeros, so the first byte sits in bits 16 to 23 whatever the
      // group's length.
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (data > 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (data > 3) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace morvanta::B64
