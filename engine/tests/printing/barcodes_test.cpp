/*
 * Checks the Code 128 and QR encoders in two ways: against pinned values, matrices and SVG text,
 * and by turning symbols into pixels that zbar must read back as the same text. The pinned results
 * catch a change in layout, the decoding catches a symbol that is well formed but unreadable. The
 * rasterise overloads feed the decoder and picture() feeds the matrix comparisons. The ESC/POS
 * test compares command bytes only, since there the printer draws the symbol.
 */
#include "printing/barcodes.h"

#include <gtest/gtest.h>

#include "printing/escpos.h"
#include "zbar_decode.h"

namespace morvanta {
namespace {

// Draws each module as a square of scale by scale pixels inside a light border of quiet modules.
// Version 1 has 21 modules a side, so the defaults give (21 + 8) * 4 = 116 pixels. The vector
// starts all false, which is light, so the border needs no writing.
test::Pixels rasterise(const QrCode& qr, int scale = 4, int quiet = 4) {
  const int side = (qr.size() + 2 * quiet) * scale;
  test::Pixels px(side, std::vector<bool>(side));
  for (int r = 0; r < qr.size(); ++r) {
    for (int c = 0; c < qr.size(); ++c) {
      for (int y = 0; y < scale; ++y) {
        for (int x = 0; x < scale; ++x) px[(r + quiet) * scale + y][(c + quiet) * scale + x] = qr.modules[r][c];
      }
    }
  }
  return px;
}

test::Pixels rasterise(const Code128& symbol) { return test::code128Pixels(symbol); }

// Gives exactly n bytes, since each letter is one byte; the version limits below are counted in
// bytes. After Z it starts again at A, so ascii(28) ends in "AB".
std::string ascii(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// Writes a line feed after the last row too, so the pinned pictures must end with one.
std::string picture(const QrCode& qr) {
  std::string out;
  for (const auto& row : qr.modules) {
    for (bool dark : row) out += dark ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(Code128, GoldenSymbolOfA) {
  const Code128 a = Code128::encode("A");
  // Start B is 104, 'A' is 65 - 32 = 33, the check value is (104 + 1 * 33) mod 103 = 34, and 106
  // is the stop.
  EXPECT_EQ(a.values, (std::vector<int>{104, 33, 34, 106}));
  // Each symbol character is 11 modules wide and the stop is 13: 3 * 11 + 13 = 46. Nine characters
  // give 11 * 11 + 13 = 134.
  EXPECT_EQ(a.moduleWidth(), 46);
  EXPECT_EQ(Code128::encode("RCT-00012").moduleWidth(), 134);
  EXPECT_EQ(Code128::encode(" ").values[1], 0);
  // Ten light modules on each side make the width 46 + 20 = 66 and put the first bar at x = 10.
  // The last bar ends at 56, where the right margin begins.
  EXPECT_EQ(BarcodeSvg::code128(a, 36),
            "<svg class=\"barcode code128\" width=\"66.00\" height=\"36.00\" viewBox=\"0 0 66 36.00\" "
            "preserveAspectRatio=\"none\">"
            "<rect x=\"10\" y=\"0\" width=\"2\" height=\"36.00\"/><rect x=\"13\" y=\"0\" width=\"1\" height=\"36.00\"/>"
            "<rect x=\"16\" y=\"0\" width=\"1\" height=\"36.00\"/><rect x=\"21\" y=\"0\" width=\"1\" height=\"36.00\"/>"
            "<rect x=\"23\" y=\"0\" width=\"1\" height=\"36.00\"/><rect x=\"27\" y=\"0\" width=\"2\" height=\"36.00\"/>"
            "<rect x=\"32\" y=\"0\" width=\"1\" height=\"36.00\"/><rect x=\"36\" y=\"0\" width=\"1\" height=\"36.00\"/>"
            "<rect x=\"38\" y=\"0\" width=\"2\" height=\"36.00\"/><rect x=\"43\" y=\"0\" width=\"2\" height=\"36.00\"/>"
            "<rect x=\"48\" y=\"0\" width=\"3\" height=\"36.00\"/><rect x=\"52\" y=\"0\" width=\"1\" height=\"36.00\"/>"
            "<rect x=\"54\" y=\"0\" width=\"2\" height=\"36.00\"/>"
            "</svg>");
  EXPECT_NE(BarcodeSvg::code128(Code128::encode("RCT-00012"), 50).find("width=\"154.00\""), std::string::npos);
}

TEST(Code128, Refusals) {
  // Returns "accepted" when nothing is thrown, so a missing refusal fails as a readable text
  // difference.
  const auto message = [](const std::string& text) {
    try {
      Code128::encode(text);
    } catch (const BarcodeRefused& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message(""), "Nothing to encode as a barcode.");
  EXPECT_EQ(message("\u20a6500"), "\"\u20a6500\" has a character outside Code 128 subset B (printable ASCII).");
  EXPECT_EQ(message("a\nb"), "\"a\nb\" has a character outside Code 128 subset B (printable ASCII).");
}

TEST(Code128, DecodesIndependently) {
  std::string printable;
  // Covers the 95 characters of subset B. The bound must stay at 126: where char is signed, c <=
  // 127 would hold for every value and the loop would not end.
  for (char c = 32; c <= 126; ++c) printable += c;
  for (const std::string& text : {std::string("A"), std::string("RCT-2026-000123"), printable}) {
    EXPECT_EQ(test::zbarDecode(rasterise(Code128::encode(text)), "code128"), text) << text;
  }
}

TEST(QrCode, VersionsByLengthAndIndependentDecoding) {
  // The pairs are the shortest and longest text of each version, so a capacity wrong by one byte
  // shows: 14 bytes still fit version 1 and 15 need version 2.
  const std::vector<std::pair<std::size_t, int>> cases = {{1, 1},  {14, 1}, {15, 2}, {26, 2}, {27, 3}, {42, 3},
                                                          {43, 4}, {62, 4}, {63, 5}, {84, 5}, {85, 6}, {106, 6}};
  for (const auto& [length, version] : cases) {
    const std::string text = ascii(length);
    const QrCode qr = QrCode::encode(text);
    EXPECT_EQ(qr.version, version) << length;
    EXPECT_EQ(qr.size(), 4 * version + 17);
    EXPECT_EQ(test::zbarDecode(rasterise(qr), "qr"), text) << length;
  }
  // Latin-1 when every character fits, else UTF-8.
  EXPECT_EQ(QrCode::bytesOf("\u00e9"), std::vector<std::uint8_t>{233});
  EXPECT_EQ(test::zbarDecode(rasterise(QrCode::encode("\u00e9")), "qr-e"), "\xe9");
  // The currency sign takes three bytes in UTF-8 and the space and digits five, which makes 8.
  EXPECT_EQ(QrCode::bytesOf("\u20a6 5000").size(), 8u);
  EXPECT_EQ(test::zbarDecode(rasterise(QrCode::encode("\u20a6 5000")), "qr-naira"), "\u20a6 5000");
}

TEST(QrCode, Refusals) {
  try {
    QrCode::encode(ascii(107));
    // Reached only if 107 bytes are accepted, one more than version 6 holds; without it the test
    // would pass with no refusal.
    ADD_FAILURE();
  } catch (const BarcodeRefused& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + ascii(107) + "\" is too long for a QR code on this document (up to 106 bytes).");
  }
  EXPECT_THROW(QrCode::encode(""), BarcodeRefused);
}

TEST(QrCode, ReedSolomonAndCodewords) {
  // x^2 + 3x + 2 = (x + 1)(x + 2)
  EXPECT_EQ(ReedSolomon::generator(2), (std::vector<std::uint8_t>{1, 3, 2}));
  // Doubling 0x80 gives 0x100, which leaves the byte range and is reduced by the field polynomial
  // 0x11D to 0x1D.
  EXPECT_EQ(ReedSolomon::multiply(0x80, 2), 0x1D);
  const std::vector<std::uint8_t> words = QrCode::codewords({'A'}, 1);
  // Has to be an ASSERT, because the next check reads the first five words and must not run on a
  // shorter vector. Version 1 has 16 data words and 10 of error correction here.
  ASSERT_EQ(words.size(), 26u);
  // Mode 0100, count 00000001, 'A' 01000001, terminator, then 236 and 17 alternately.
  EXPECT_EQ(std::vector<std::uint8_t>(words.begin(), words.begin() + 5), (std::vector<std::uint8_t>{0x40, 0x14, 0x10, 0xEC, 0x11}));
  // Version 6 interleaves four blocks of 27.
  const std::vector<std::uint8_t> six = QrCode::codewords(std::vector<std::uint8_t>(106, 'x'), 6);
  // Each block of 27 data words gets 16 of error correction: 4 * (27 + 16) = 172.
  EXPECT_EQ(six.size(), 172u);
}

// Pinned once zbarimg had read them; any change of mask choice or placement shows here.
TEST(QrCode, GoldenMatrices) {
  // The raw string begins with the line feed after its opening bracket, and substr(1) drops it so
  // that the first row lines up with picture().
  EXPECT_EQ(picture(QrCode::encode("A")), std::string_view(R"(
#######.#..#..#######
#.....#.#####.#.....#
#.###.#...#.#.#.###.#
#.###.#.##.##.#.###.#
#.###.#..###..#.###.#
#.....#..#.##.#.....#
#######.#.#.#.#######
........##.##........
#.##.###..###.#..#.##
.#.##..#.#.####..#...
##..###.##.#.....##.#
#.##.#.....#..#####..
#..####..#..#..#..#..
........#.##..#..#..#
#######.#..##..#.#...
#.....#.##.....##.##.
#.###.#..##.#####...#
#.###.#.####..######.
#.###.#.#.#.#.##.....
#.....#...#..#.#..#.#
#######.#....#..#....
)").substr(1));
  const QrCode two = QrCode::encode("MV-000123 Okafor");
  EXPECT_EQ(two.version, 2);
  // This symbol is decoded as well as pinned, so a new picture cannot be pasted in unless it still
  // reads.
  EXPECT_EQ(test::zbarDecode(rasterise(two), "qr-two"), "MV-000123 Okafor");
  EXPECT_EQ(picture(two), std::string_view(R"(
#######...##...##.#######
#.....#...#.......#.....#
#.###.#.##.##.#.#.#.###.#
#.###.#.#.###.....#.###.#
#.###.#.###.####..#.###.#
#.....#.#...####..#.....#
#######.#.#.#.#.#.#######
........#..#.#...........
#.#####..#.##.###.#####..
................#.....#..
.#...##.#......##.###...#
.#.###...##.#.#.#.#..#...
##...####........####.###
#####..#.##.###.#.#..#.##
#..#..#.##...###.#..##.##
#...#..##...##..##...#.##
#.#..##...#.#.#######.##.
........###....##...##..#
#######..#.##...#.#.##.##
#.....#.#.##..#.#...##..#
#.###.#.#..#...######.#.#
#.###.#.##..###..#####.##
#.###.#.##...###.....#..#
#.....#.....##.##..#.#..#
#######.###.#.#..#....###
)").substr(1));
}

TEST(QrCode, SvgAndPenaltyPieces) {
  const QrCode qr = QrCode::encode("A");
  const std::string svg = BarcodeSvg::qr(qr, 2);
  // Two light modules on each side give a view box of 21 + 4 = 25, doubled to 50. The first rect
  // is 7 wide because neighbouring dark modules of a row, here the top of the finder pattern, are
  // drawn as one.
  EXPECT_TRUE(svg.starts_with("<svg class=\"barcode qr\" width=\"50.00\" height=\"50.00\" viewBox=\"0 0 25 25\">"
                              "<rect x=\"2\" y=\"2\" width=\"7\" height=\"1\"/>"))
      << svg.substr(0, 200);
  EXPECT_TRUE(svg.ends_with("</svg>"));
  // An all-light 21 x 21: runs 2 x 21 x (21 - 2), blocks 400 x 3, balance 90.
  const std::vector<std::vector<bool>> light(21, std::vector<bool>(21));
  // A run of 21 equal modules costs 3 + 16 = 19, once for each of 21 rows and 21 columns; the 400
  // are the overlapping 2 x 2 blocks, 20 by 20.
  EXPECT_EQ(QrCode::penalty(light), 2 * 21 * 19 + 400 * 3 + 90);
}

TEST(EscPosBarcodes, CommandBytes) {
  // A height of 0 is raised to 1, the third byte. The 11 before the data counts the two bytes of
  // "{B", 123 and 66, and the nine characters of the text.
  const Bytes c = EscPos::code128("RCT-00012", 0);
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 14), (Bytes{29, 104, 1, 29, 119, 2, 29, 72, 2, 29, 107, 73, 11, 123}));
  EXPECT_EQ(c[14], 66);
  // The height is a single byte, so 300 is cut to 255. The data length is one too: 253 characters
  // plus "{B" make 255 and fit, while 254 would need 256 and give no command at all.
  EXPECT_EQ(EscPos::code128("A", 300)[2], 255);
  EXPECT_TRUE(EscPos::code128(std::string(254, '1'), 60).empty());
  EXPECT_EQ(EscPos::code128(std::string(253, '1'), 60).size(), 15u + 253u);

  // The currency sign goes out as 'N' here, unlike in QrCode::bytesOf, which keeps it as UTF-8.
  // The stored length 9 is the six characters of "N 5000" plus three command bytes.
  const Bytes q = EscPos::qr("\u20a6 5000", 0);
  const Bytes expected = {29, 40, 107, 4, 0, 49, 65, 50, 0, 29, 40, 107, 3, 0, 49, 67, 1,  29, 40, 107, 3, 0, 49, 69, 49,
                          29, 40, 107, 9, 0, 49, 80, 48, 'N', ' ', '5', '0', '0', '0', 29, 40, 107, 3, 0, 49, 81, 48};
  EXPECT_EQ(q, expected);
  // Byte 16 is the module size, held between 1 and 16: the 0 above became 1, and 20 becomes 16.
  EXPECT_EQ(EscPos::qr("x", 20)[16], 16);
}

}  // namespace
}  // namespace morvanta
