/*
 * Draws receipt codes, groups them for reading and hashes what is typed back, so that a code and
 * its grouped form give the same hash.
 */
#include "governance/receipt_code.h"

#include <array>
#include <cstdint>

#include "core/text.h"
#include "crypto/sha256.h"

namespace morvanta::inline governance {
namespace {

// Has 32 symbols, without I, L, O or U; the five-bit mask and the substitutions in the hash both
// depend on that.
constexpr std::string_view kReceiptAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kReceiptLength = 12;

}  // namespace

std::string drawReceiptCode(const UlidGenerator::RandomSource& random) {
  std::array<std::uint8_t, kReceiptLength> bytes{};
  random(bytes);
  std::string code;
  code.reserve(kReceiptLength);
  // 256 is a multiple of 32: the low five bits of a uniform byte are uniform.
  for (std::uint8_t b : bytes) code += kReceiptAlphabet[b & 31];
  return code;
}

std::string groupedReceiptCode(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    // Twelve symbols get dashes before the fifth and the ninth, none at either end.
    if (i > 0 && i % 4 == 0) out += '-';
    out += code[i];
  }
  return out;
}

std::string receiptHashOf(std::string_view typed) {
  std::string kept;
  forEachCodePoint(typed, [&](char32_t cp, std::string_view bytes) {
    if (cp != U'-' && !isWhiteSpace(cp)) kept += bytes;
  });
  // Upper-casing comes first so that a typed "o" or "l" is caught below: "ol-7" becomes "017".
  std::string read = upperCase(kept);
  for (char& c : read) {
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
  }
  return sha256Hex(read);
}

}  // namespace morvanta::governance
