/*
 * Turns text into Code 128 and QR symbols and draws them as SVG rectangles. A Code 128 text
 * becomes a list of symbol values, then element widths, then bars. A QR text becomes bytes, then
 * padded codewords with Reed-Solomon correction, which SymbolBuilder lays into a grid; eight
 * masked copies are scored and the one with the lowest penalty is kept. The builder has to place
 * its function patterns before the data, and the data before masking, because each step reads what
 * the earlier one marked. The Galois field tables are the only shared state, and nothing writes to
 * them once they are built.
 */
#include "printing/barcodes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace morvanta::inline printing {
namespace {

// The Code 128 symbol table: bar and space widths of each value, bar first.
constexpr std::array<const char*, 107> kCode128Patterns{
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// Start and stop codes are indexes into kCode128Patterns, like the character values. The stop
// pattern has seven elements where the others have six, so a symbol ends on a bar.
constexpr int kStartB = 104;
constexpr int kStop = 106;

// One row per version at level M. codewords counts data and correction together, and largestInput
// follows from the rest: version 1 has 26 - 10 = 16 data bytes, or 128 bits, less 12 header bits,
// which leaves room for 14 whole bytes.
struct QrVersion {
  int codewords;
  int ecPerBlock;
  int blocks;
  int largestInput;
  int alignment;  // centre row and column; 0 for none
};
constexpr std::array<QrVersion, 6> kVersions{{
    {26, 10, 1, 14, 0},
    {44, 16, 1, 26, 18},
    {70, 26, 1, 42, 22},
    {100, 18, 2, 62, 26},
    {134, 24, 2, 84, 30},
    {172, 16, 4, 106, 34},
}};

// Powers of 2 in the field and their logarithms. The powers are stored twice over, so a sum of two
// logarithms, at most 508, indexes exp without a modulo. log[0] is only a filler, as zero has no
// logarithm.
struct GaloisTables {
  std::array<std::uint8_t, 512> exp{};
  std::array<int, 256> log{};
  GaloisTables() {
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = exp[i + 255] = static_cast<std::uint8_t>(x);
      log[x] = i;
      x <<= 1;
      // Brings x back under 256 by the field polynomial: 128 doubles to 0x100, which becomes 0x1D,
      // or 29.
      if (x & 0x100) x ^= 0x11D;
    }
  }
};

const GaloisTables& galois() {
  static const GaloisTables tables;  // built once, on first use
  return tables;
}

using Grid = std::vector<std::vector<bool>>;

std::string twoDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Holds the module colours and, in function_, which modules are reserved. Data placement and
// masking both skip the reserved ones, so a module missing from function_ would be overwritten or
// flipped.
class SymbolBuilder {
 public:
  explicit SymbolBuilder(int version)
      : version_(version), size_(4 * version + 17), modules_(size_, std::vector<bool>(size_)),
        function_(size_, std::vector<bool>(size_)) {}

  void placeFunctionPatterns() {
    finder(0, 0);
    finder(0, size_ - 7);
    finder(size_ - 7, 0);
    // The timing lines alternate from dark at index 8, in the gap between the finders and their
    // light borders.
    for (int i = 8; i <= size_ - 9; ++i) {
      set(6, i, i % 2 == 0);
      set(i, 6, i % 2 == 0);
    }
    // Versions 2 to 6 have a single alignment pattern, a 5 by 5 square about (p, p). For version 2
    // that covers rows and columns 16 to 20.
    if (const int p = kVersions[version_ - 1].alignment; p != 0) {
      for (int dr = -2; dr <= 2; ++dr) {
        for (int dc = -2; dc <= 2; ++dc) {
          set(p + dr, p + dc, std::max(std::abs(dr), std::abs(dc)) == 2 || (dr == 0 && dc == 0));
        }
      }
    }
    // Reserves the format strips beside the finders without colouring them. Their bits depend on
    // the mask, which is not chosen yet, so placeFormat fills them in later.
    for (int i = 0; i <= 8; ++i) {
      function_[8][i] = function_[i][8] = true;
    }
    for (int i = 0; i < 8; ++i) {
      function_[8][size_ - 1 - i] = function_[size_ - 1 - i][8] = true;
    }
    set(size_ - 8, 8, true);
  }

  // Fills free modules in column pairs from the right edge, running up one pair and down the next.
  // Modules left over after the last bit stay light until masking; version 2 has 359 free modules
  // for 352 bits, so 7 are left.
  void placeData(const std::vector<std::uint8_t>& codewords) {
    std::size_t bit = 0;
    const std::size_t total = codewords.size() * 8;
    bool upward = true;
    for (int right = size_ - 1; right >= 1; right -= 2) {
      // Column 6 is the vertical timing line. Stepping over it keeps the pairs whole, so the last
      // ones are 5 and 4, 3 and 2, 1 and 0.
      if (right == 6) right = 5;
      for (int step = 0; step < size_; ++step) {
        const int row = upward ? size_ - 1 - step : step;
        for (int j = 0; j < 2; ++j) {
          const int column = right - j;
          if (function_[row][column]) continue;
          if (bit < total) modules_[row][column] = (codewords[bit / 8] >> (7 - bit % 8)) & 1;
          ++bit;
        }
      }
      upward = !upward;
    }
  }

  // Works on a copy, so one builder can give all eight candidates. Format bits go on last, because
  // they name the mask and must not be flipped by it.
  Grid masked(int mask) const {
    Grid copy = modules_;
    for (int r = 0; r < size_; ++r) {
      for (int c = 0; c < size_; ++c) {
        if (!function_[r][c] && QrCode::maskBit(mask, r, c)) copy[r][c] = !copy[r][c];
      }
    }
    placeFormat(copy, mask);
    return copy;
  }

 private:
  void set(int row, int column, bool dark) {
    modules_[row][column] = dark;
    function_[row][column] = true;
  }

  void finder(int row0, int column0) {
    // Starting at -1 and ending at 7 draws the light border along with the 7 by 7 finder; the
    // parts of the border that fall outside the grid are skipped.
    for (int dr = -1; dr <= 7; ++dr) {
      for (int dc = -1; dc <= 7; ++dc) {
        const int r = row0 + dr, c = column0 + dc;
        if (r < 0 || r >= size_ || c < 0 || c >= size_) continue;
        bool dark;
        if (dr == -1 || dr == 7 || dc == -1 || dc == 7) {
          dark = false;
        } else if (dr == 0 || dr == 6 || dc == 0 || dc == 6) {
          dark = true;
        } else {
          dark = dr >= 2 && dr <= 4 && dc >= 2 && dc <= 4;
        }
        set(r, c, dark);
      }
    }
  }

  void placeFormat(Grid& grid, int mask) const {
    const int data = mask;  // level M is 00
    int remainder = data;
    // Computes ten check bits by polynomial division. For mask 1 the remainder is 0x137, so the
    // joined bits are 0x537 and, after the XOR with 0x5412, 0x5125.
    for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
    const int bits = ((data << 10) | remainder) ^ 0x5412;
    const auto bitAt = [&](int k) { return ((bits >> k) & 1) != 0; };
    // First copy of the 15 bits, bent round the top left finder. Row 6 and column 6 are passed
    // over because they belong to the timing lines.
    for (int k = 0; k <= 5; ++k) grid[k][8] = bitAt(k);
    grid[7][8] = bitAt(6);
    grid[8][8] = bitAt(7);
    grid[8][7] = bitAt(8);
    for (int k = 9; k < 15; ++k) grid[8][14 - k] = bitAt(k);
    // Second copy, split between the right end of row 8 and the foot of column 8, so that either
    // copy can be read alone.
    for (int k = 0; k < 8; ++k) grid[8][size_ - 1 - k] = bitAt(k);
    for (int k = 8; k < 15; ++k) grid[size_ - 15 + k][8] = bitAt(k);
    grid[size_ - 8][8] = true;
  }

  int version_;
  int size_;
  Grid modules_;
  Grid function_;
};

}  // namespace

Code128 Code128::encode(std::string_view text) {
  if (text.empty()) throw BarcodeRefused("Nothing to encode as a barcode.");
  Code128 symbol;
  symbol.values.push_back(kStartB);
  int sum = kStartB, position = 0;
  for (const char16_t unit : toUtf16(text)) {
    if (unit < 32 || unit > 126) {
      throw BarcodeRefused("\"" + std::string(text) + "\" has a character outside Code 128 subset B (printable ASCII).");
    }
    const int value = unit - 32;
    symbol.values.push_back(value);
    // Each character is weighted by its position, counted from 1, and the start code enters once.
    // For "A1" the values are 33 and 17, so the sum is 104 + 33 + 34 = 171 and the check value 171
    // % 103 = 68.
    sum += ++position * value;
  }
  symbol.values.push_back(sum % 103);
  symbol.values.push_back(kStop);
  return symbol;
}

// Values have to be indexes from 0 to 106. A six-element pattern ends on a space, so bars and
// spaces keep alternating when patterns are joined.
std::vector<int> Code128::widths() const {
  std::vector<int> out;
  for (const int value : values) {
    for (const char* p = kCode128Patterns[value]; *p; ++p) out.push_back(*p - '0');
  }
  return out;
}

int Code128::moduleWidth() const {
  int total = 0;
  for (const int w : widths()) total += w;
  return total;
}

// Writes the lowest `bits` bits of value, and nothing when bits is 0. Putting 0100 in 4 bits and
// then 5 in 8 bits gives the bytes 0x40 and 0x50.
void BitWriter::put(std::uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
}

std::uint8_t ReedSolomon::multiply(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  const GaloisTables& t = galois();
  return t.exp[t.log[a] + t.log[b]];
}

// Multiplies (x + 1)(x + 2)(x + 4) and so on, one factor per degree. Degree 2 gives {1, 3, 2}; the
// leading coefficient is 1 at any degree.
std::vector<std::uint8_t> ReedSolomon::generator(int degree) {
  std::vector<std::uint8_t> poly{1};
  std::uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    // poly × (x + root)
    std::vector<std::uint8_t> next(poly.size() + 1, 0);
    for (std::size_t j = 0; j < poly.size(); ++j) {
      next[j] ^= poly[j];
      next[j + 1] ^= multiply(poly[j], root);
    }
    poly = std::move(next);
    root = multiply(root, 2);
  }
  return poly;
}

// Divides the block, followed by `degree` zero bytes, by the generator and returns the remainder.
// The inner loop starts at 1 because the leading term would only clear buffer[k], which is not
// read again.
std::vector<std::uint8_t> ReedSolomon::encode(const std::vector<std::uint8_t>& block, int degree) {
  const std::vector<std::uint8_t> gen = generator(degree);
  std::vector<std::uint8_t> buffer(block);
  buffer.resize(block.size() + static_cast<std::size_t>(degree), 0);
  for (std::size_t k = 0; k < block.size(); ++k) {
    const std::uint8_t c = buffer[k];
    if (c == 0) continue;
    for (int j = 1; j <= degree; ++j) buffer[k + static_cast<std::size_t>(j)] ^= multiply(c, gen[j]);
  }
  return std::vector<std::uint8_t>(buffer.end() - degree, buffer.end());
}

std::vector<std::uint8_t> QrCode::bytesOf(std::string_view text) {
  std::vector<std::uint8_t> latin1;
  bool fits = true;
  forEachCodePoint(text, [&](char32_t cp, std::string_view) {
    // One character of 256 or above moves the whole text to UTF-8, so an "é" that took one byte
    // alone takes two beside such a character. The bytes cut short here are then dropped.
    if (cp >= 256) fits = false;
    latin1.push_back(static_cast<std::uint8_t>(cp));
  });
  if (fits) return latin1;
  const std::string utf8 = sanitiseUtf8(text);
  return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

// Expects a version from 1 to 6 and data within its largestInput, since the room left for the
// terminator is an unsigned subtraction. Five bytes in version 1 use 52 bits, the terminator makes
// 56, and nine pad bytes fill the 16.
std::vector<std::uint8_t> QrCode::codewords(const std::vector<std::uint8_t>& data, int version) {
  const QrVersion& v = kVersions[version - 1];
  const int capacity = v.codewords - v.blocks * v.ecPerBlock;
  BitWriter writer;
  writer.put(0b0100, 4);
  writer.put(static_cast<std::uint32_t>(data.size()), 8);
  for (const std::uint8_t b : data) writer.put(b, 8);
  const std::size_t capacityBits = static_cast<std::size_t>(capacity) * 8;
  writer.put(0, static_cast<int>(std::min<std::size_t>(4, capacityBits - writer.bitCount())));
  if (writer.bitCount() % 8 != 0) writer.put(0, static_cast<int>(8 - writer.bitCount() % 8));
  for (std::uint8_t pad = 0xEC; writer.bitCount() < capacityBits; pad ^= 0xEC ^ 0x11) writer.put(pad, 8);

  const std::vector<std::uint8_t> bytes = writer.bytes();
  // The data divides evenly in each listed version, as in 108 / 4 = 27, so all blocks of a symbol
  // have the same length.
  const int perBlock = capacity / v.blocks;
  std::vector<std::vector<std::uint8_t>> blocks, corrections;
  for (int b = 0; b < v.blocks; ++b) {
    blocks.emplace_back(bytes.begin() + b * perBlock, bytes.begin() + (b + 1) * perBlock);
    corrections.push_back(ReedSolomon::encode(blocks.back(), v.ecPerBlock));
  }
  std::vector<std::uint8_t> out;
  // Interleaves the blocks byte by byte, so damage in one spot is shared among them. In version 4
  // the data order is 0, 32, 1, 33 and so on.
  for (int i = 0; i < perBlock; ++i) {
    for (const auto& block : blocks) out.push_back(block[i]);
  }
  for (int i = 0; i < v.ecPerBlock; ++i) {
    for (const auto& ec : corrections) out.push_back(ec[i]);
  }
  return out;
}

bool QrCode::maskBit(int mask, int i, int j) {
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
}

int QrCode::penalty(const Grid& m) {
  const int size = static_cast<int>(m.size());
  int score = 0;
  // Runs and finder-like patterns, along rows (transpose false) and columns.
  for (const bool transpose : {false, true}) {
    const auto at = [&](int line, int k) { return transpose ? m[k][line] : m[line][k]; };
    for (int line = 0; line < size; ++line) {
      int run = 1;
      // Runs one step past the end so that a run touching the edge is closed and scored too. A run
      // of 5 adds 3, and a run of 6 adds 4.
      for (int k = 1; k <= size; ++k) {
        if (k < size && at(line, k) == at(line, k - 1)) {
          ++run;
          continue;
        }
        if (run >= 5) score += run - 2;
        run = 1;
      }
      static constexpr bool kFinder[7] = {true, false, true, true, true, false, true};
      const auto lightStretch = [&](int from) {
        // A stretch that would leave the grid does not count as light, so a pattern at the edge
        // needs its four light modules on the inner side.
        if (from < 0 || from + 4 > size) return false;
        for (int k = from; k < from + 4; ++k) {
          if (at(line, k)) return false;
        }
        return true;
      };
      for (int s = 0; s + 7 <= size; ++s) {
        bool match = true;
        for (int k = 0; k < 7 && match; ++k) match = at(line, s + k) == kFinder[k];
        if (match && (lightStretch(s - 4) || lightStretch(s + 7))) score += 40;
      }
    }
  }
  for (int r = 0; r + 1 < size; ++r) {
    for (int c = 0; c + 1 < size; ++c) {
      const bool v = m[r][c];
      if (m[r][c + 1] == v && m[r + 1][c] == v && m[r + 1][c + 1] == v) score += 3;
    }
  }
  int dark = 0;
  for (const auto& row : m) dark += static_cast<int>(std::count(row.begin(), row.end(), true));
  const int p = dark * 100 / (size * size);
  // Scores the distance from half dark in steps of 5 percent, using the nearer multiple: 43
  // percent lies between 40 and 45 and costs 10, while 48 costs nothing.
  const int a = p / 5 * 5, b = a + 5;
  score += 10 * std::min(std::abs(a - 50) / 5, std::abs(b - 50) / 5);
  return score;
}

QrCode QrCode::encode(std::string_view text) {
  const std::vector<std::uint8_t> data = bytesOf(text);
  if (data.empty()) throw BarcodeRefused("Nothing to encode as a QR code.");
  int version = 1;
  while (version <= 6 && kVersions[version - 1].largestInput < static_cast<int>(data.size())) ++version;
  if (version > 6) {
    throw BarcodeRefused("\"" + std::string(text) + "\" is too long for a QR code on this document (up to 106 bytes).");
  }
  SymbolBuilder builder(version);
  builder.placeFunctionPatterns();
  builder.placeData(codewords(data, version));
  QrCode best;
  best.version = version;
  int bestPenalty = 0;
  for (int mask = 0; mask < 8; ++mask) {
    Grid candidate = builder.masked(mask);
    const int p = penalty(candidate);
    // Mask 0 is taken whatever its score, which makes the initial bestPenalty harmless. On a tie
    // the lower mask number stays.
    if (mask == 0 || p < bestPenalty) {
      bestPenalty = p;
      best.modules = std::move(candidate);
    }
  }
  return best;
}

std::string BarcodeSvg::code128(const Code128& symbol, double height) {
  // Leaves ten light modules on each side, which is why x starts at 10. Readers need this quiet
  // zone to find the first and last bar.
  const int total = symbol.moduleWidth() + 20;
  const std::string h = twoDecimals(height);
  std::string svg = "<svg class=\"barcode code128\" width=\"" + twoDecimals(total) + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + std::to_string(total) + " " + h + "\" preserveAspectRatio=\"none\">";
  int x = 10;
  bool bar = true;
  for (const int w : symbol.widths()) {
    if (bar) {
      svg += "<rect x=\"" + std::to_string(x) + "\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" + h + "\"/>";
    }
    x += w;
    bar = !bar;
  }
  return svg + "</svg>";
}

std::string BarcodeSvg::qr(const QrCode& symbol, double moduleSize) {
  // Two modules of margin on each side, matched by the + 2 on each coordinate below.
  const int n = symbol.size() + 4;
  const std::string side = twoDecimals(n * moduleSize);
  std::string svg = "<svg class=\"barcode qr\" width=\"" + side + "\" height=\"" + side + "\" viewBox=\"0 0 " +
                    std::to_string(n) + " " + std::to_string(n) + "\">";
  for (int r = 0; r < symbol.size(); ++r) {
    for (int c = 0; c < symbol.size();) {
      if (!symbol.modules[r][c]) {
        ++c;
        continue;
      }
      // Joins neighbouring dark modules of a row into one rectangle, which keeps the SVG small.
      // The top edge of a finder at column 0 becomes x 2, y 2, width 7.
      int length = 0;
      while (c + length < symbol.size() && symbol.modules[r][c + length]) ++length;
      svg += "<rect x=\"" + std::to_string(c + 2) + "\" y=\"" + std::to_string(r + 2) + "\" width=\"" +
             std::to_string(length) + "\" height=\"1\"/>";
      c += length;
    }
  }
  return svg + "</svg>";
}

}  // namespace morvanta::printing
