/*
 * Assembles PNG files in memory, one layer on another. Filtered rows go through zlibOf into a
 * deflated stream, and pngOf wraps that stream in chunks made by pngChunk. Nothing here checks
 * that the header and the data agree, so a test can build files that contradict themselves.
 */
#pragma once

// PNG files made for the tests, from rows already filtered as the test wants.

#include <zlib.h>

#include <cstdint>
#include <string>

#include "core/types.h"

namespace morvanta::test {

// Highest byte first: 0x01020304 is appended as 01 02 03 04.
inline void putBe32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline Bytes pngChunk(const std::string& type, const Bytes& data, bool goodCrc = true) {
  Bytes out;
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the type and the data but not the length. The type must be four characters
  // long, as exactly four are read.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  // Flipping the low 16 bits gives a CRC that is sure to differ from the right one.
  putBe32(out, goodCrc ? static_cast<std::uint32_t>(crc) : static_cast<std::uint32_t>(crc) ^ 0xFFFFu);
  return out;
}

inline Bytes zlibOf(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  // compress2 has replaced the upper bound in size with the real length, so the unused tail is cut
  // here.
  out.resize(size);
  return out;
}

struct PngShape {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint8_t depth = 8;
  std::uint8_t colourType = 2;
  std::uint8_t interlace = 0;
  bool goodCrc = true;
};

// `compressed`: the image data stream, split over two IDAT chunks.
inline Bytes pngOf(const PngShape& shape, const Bytes& compressed) {
  Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  putBe32(header, shape.width);
  putBe32(header, shape.height);
  // The two zeros are the compression method and the filter method.
  header.insert(header.end(), {shape.depth, shape.colourType, 0, 0, shape.interlace});
  for (const Bytes& chunk :
       {pngChunk("IHDR", header, shape.goodCrc), pngChunk("tEXt", Bytes{'a', 0, 'b'}, shape.goodCrc),
        pngChunk("IDAT", Bytes(compressed.begin(), compressed.begin() + compressed.size() / 2), shape.goodCrc),
        pngChunk("IDAT", Bytes(compressed.begin() + compressed.size() / 2, compressed.end()), shape.goodCrc),
        pngChunk("IEND", {}, shape.goodCrc)}) {
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

inline Bytes pngOfRows(const PngShape& shape, const Bytes& filteredRows) { return pngOf(shape, zlibOf(filteredRows)); }

// A solid RGB image, every row unfiltered.
inline Bytes solidPng(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    // A row starts with its filter byte, so a 2 by 1 image gives 1 + 2 * 3 = 7 bytes.
    rows.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) rows.insert(rows.end(), {r, g, b});
  }
  return pngOfRows(PngShape{width, height, 8, 2}, rows);
}

}  // namespace morvanta::test
