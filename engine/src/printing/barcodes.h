#pragma once

// Code 128 (code set B) and QR (byte mode, level M, versions 1 to 6) symbols,
// encoded here, and drawn as SVG for the HTML engine.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/types.h"

namespace morvanta::inline printing {

class BarcodeRefused : public Refused {
 public:
  explicit BarcodeRefused(const std::string& message) : Refused(message) {}
};

struct Code128 {
  std::vector<int> values;  // Start B, the characters, the check value, Stop

  // Raises BarcodeRefused for an empty text or one outside printable ASCII.
  static Code128 encode(std::string_view text);
  // Element widths in modules, bar first, alternating across the symbol.
  std::vector<int> widths() const;
  int moduleWidth() const;
};

// Appends bits most significant first, starting a new byte whenever the
// count is a multiple of 8.
class BitWriter {
 public:
  void put(std::uint32_t value, int bits);
  std::vector<std::uint8_t> bytes() const { return bytes_; }
  std::size_t bitCount() const { return count_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t count_ = 0;
};

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1 with generator 2.
namespace ReedSolomon {
std::uint8_t multiply(std::uint8_t a, std::uint8_t b);
std::vector<std::uint8_t> generator(int degree);  // highest degree first
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& block, int degree);
}  // namespace ReedSolomon

struct QrCode {
  int version = 1;
  std::vector<std::vector<bool>> modules;  // [row][column], true for dark

  int size() const { return static_cast<int>(modules.size()); }
  // Raises BarcodeRefused for an empty text or more than 106 bytes.
  static QrCode encode(std::string_view text);
  // The bytes a text is encoded as: ISO-8859-1 when every character fits,
  // UTF-8 otherwise.
  static std::vector<std::uint8_t> bytesOf(std::string_view text);
  static std::vector<std::uint8_t> codewords(const std::vector<std::uint8_t>& data, int version);
  static bool maskBit(int mask, int row, int column);
  static int penalty(const std::vector<std::vector<bool>>& modules);
};

namespace BarcodeSvg {
std::string code128(const Code128& symbol, double height);
std::string qr(const QrCode& symbol, double moduleSize);
}  // namespace BarcodeSvg

}  // namespace morvanta::printing
