/*
 * Hashes a prefix and a key into a fixed 26-character id, so equal inputs give equal ids with
 * nothing stored.
 */
#include "ids/deterministic_id.h"

#include <array>
#include <cstdint>
#include <span>

#include "crypto/sha256.h"

namespace morvanta {

std::string deterministicId(std::string_view prefix, std::string_view key) {
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string seed;
  seed.reserve(prefix.size() + 1 + key.size());
  seed.append(prefix).append(":").append(key);
  const std::array<std::uint8_t, 32> digest =
      sha256(std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
  std::string id = "0";
  // The mask leaves 0 to 31, so the index stays inside the alphabet: byte 0xFF gives 31, "Z".
  for (std::size_t i = 0; i < 25; ++i) id += kAlphabet[digest[i] & 31];
  return id;
}

}  // namespace morvanta
