/*
 * Turns a grid of dark and light pixels into a PNG file and returns the text that an external
 * decoder reads from it. code128Pixels makes the grid for a Code 128 symbol, pngOf builds the file
 * contents by hand with no image library, and zbarDecode writes the file, runs the command and
 * deletes the file. The functions are inline so that several test sources can include this header.
 */
#pragma once

// Draws symbols as PNG files and reads them back with zbarimg, a decoder that
// shares nothing with our encoders.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printing/barcodes.h"

namespace morvanta::test {

using Pixels = std::vector<std::vector<bool>>;  // [row][column], true for dark

// The CRC-32 that PNG chunks require. The lookup table is built on the first call and shared by
// later ones.
inline std::uint32_t pngChunkCrc(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

inline void putBigEndian(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// An 8-bit grey PNG, its image data in stored (uncompressed) deflate blocks.
inline std::string pngOf(const Pixels& pixels) {
  const std::uint32_t height = static_cast<std::uint32_t>(pixels.size());
  // The width comes from the first row, so the grid needs at least one row and rows of equal
  // length.
  const std::uint32_t width = static_cast<std::uint32_t>(pixels.front().size());
  std::string raw;
  for (const auto& row : pixels) {
    raw += '\0';  // filter: none
    for (bool dark : row) raw += static_cast<char>(dark ? 0 : 255);
  }
  std::string z = "\x78\x01";
  // A stored block holds at most 65535 bytes, and only the last has its final flag set: 70000
  // bytes would make a block of 65535 with flag 0 and one of 4465 with flag 1.
  for (std::size_t pos = 0; pos < raw.size() || pos == 0;) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    z += static_cast<char>(pos + n == raw.size() ? 1 : 0);
    // Deflate wants the length and its complement low byte first, unlike the big-endian numbers
    // elsewhere in the file.
    z += static_cast<char>(n & 0xFF), z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF), z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, pos, n);
    pos += n;
    if (n == 0) break;
  }
  std::uint32_t a = 1, b = 0;
  // Adler-32 over the uncompressed bytes, which ends the zlib stream. The sum b must use the a
  // just updated, so the order matters.
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  putBigEndian(z, (b << 16) | a);
  const auto chunk = [](const std::string& type, const std::string& data) {
    std::string out;
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // The length counts the data alone, but the CRC covers the type as well.
    out += type + data;
    putBigEndian(out, pngChunkCrc(type + data));
    return out;
  };
  std::string header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header += std::string("\x08\x00\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

// The symbol's bars `scale` pixels a module, a quiet zone of ten modules
// either side.
inline Pixels code128Pixels(const Code128& symbol, int scale = 2, int height = 60) {
  std::vector<bool> row(static_cast<std::size_t>(10 * scale), false);
  bool bar = true;
  // Widths alternate between bar and space, starting with a bar: 2, 1, 1 at scale 2 gives four
  // dark, two light and two dark pixels.
  for (int w : symbol.widths()) {
    row.insert(row.end(), static_cast<std::size_t>(w * scale), bar);
    bar = !bar;
  }
  row.insert(row.end(), static_cast<std::size_t>(10 * scale), false);
  return Pixels(static_cast<std::size_t>(height), row);
}

// What zbarimg reads from the picture, or "" when it finds nothing.
inline std::string zbarDecode(const Pixels& pixels, const std::string& name) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("morvanta-" + name + ".png");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // command opens it.
  std::ofstream(file, std::ios::binary) << pngOf(pixels);
  const std::string command = "zbarimg --quiet --raw -Sbinary '" + file.string() + "' 2>/dev/null";
  std::string out;
  // Error output is discarded, so an empty result can also mean that zbarimg is not installed.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(file);
  return out;
}

}  // namespace morvanta::test
