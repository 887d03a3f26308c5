/*
 * Feeds built PNG files to decodePng and checks the pixels, the refusals and the memory it asks
 * for. The first tests compare small images with BGR bytes worked out by hand, and the next
 * expects an empty result for unsupported or damaged files. The last test reads largestAllocation,
 * which the replaced global operator new raises for the whole program, so it has to be reset right
 * before the call being measured.
 */
#include "printing/png_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "png_builder.h"

// The largest single allocation made through operator new, so that a test can
// show a crafted file never makes the decoder ask for a large block.
namespace {
std::atomic<std::size_t> largestAllocation{0};
void* allocate(std::size_t size) {
  std::size_t seen = largestAllocation.load();
  // A failed exchange reloads seen with the current maximum, so the loop ends once another thread
  // has stored a size at least as large.
  while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
  }
  // operator new must return a non-null pointer even for a size of zero, which malloc(0) does not
  // promise.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow form reports failure as null. An exception leaving this noexcept function would end
// the program, so it is caught here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// The memory comes from malloc, so the delete forms have to hand it to free. They must be replaced
// together with the new forms.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace morvanta {
namespace {

using test::PngShape;
using test::pngOfRows;

std::optional<DecodedImage> decode(const Bytes& bytes) { return decodePng(bytes); }

TEST(PngDecoderTest, EachFilterAndThePaethTies) {
  // Greyscale, two pixels wide: row 0 unfiltered, row 1 in the filter under test.
  const struct {
    const char* name;
    Bytes row0;
    std::uint8_t filter;
    Bytes raw1;
    Bytes expected1;
  } cases[] = {
      {"none", {10, 20}, 0, {7, 9}, {7, 9}},
      {"sub", {10, 20}, 1, {5, 5}, {5, 10}},
      {"up", {10, 20}, 2, {1, 250}, {11, 14}},
      {"average", {10, 20}, 3, {0, 0}, {5, 12}},
      {"paeth", {10, 20}, 4, {3, 0}, {13, 20}},
      // p = a + b - c: a tie between left and above-left goes to the left.
      {"paeth tie to a", {100, 125}, 4, {206, 0}, {50, 50}},
      // A tie between above and above-left goes to above.
      {"paeth tie to b", {10, 30}, 4, {246, 0}, {0, 30}},
      {"unknown filter", {10, 20}, 9, {1, 2}, {1, 2}},
  };
  // Worked modulo 256: average gives (0 + 10) / 2 = 5, then (5 + 20) / 2 = 12, rounded down. In
  // the tie to a, the first pixel is 206 + 100 = 50. The second has a = 50, b = 125 and c = 100,
  // so p = 75 is 25 away from both a and c, and a wins.
  for (const auto& c : cases) {
    Bytes rows{0};
    rows.insert(rows.end(), c.row0.begin(), c.row0.end());
    rows.push_back(c.filter);
    rows.insert(rows.end(), c.raw1.begin(), c.raw1.end());
    const auto image = decode(pngOfRows(PngShape{2, 2, 8, 0}, rows));
    ASSERT_TRUE(image) << c.name;
    const Bytes& px = image->bgr;
    // Three bytes a pixel with no padding: row 1 starts at index 6 and its second pixel at 9. One
    // channel is enough, as the image is grey.
    EXPECT_EQ((Bytes{px[6], px[9]}), c.expected1) << c.name;
    EXPECT_EQ((Bytes{px[0], px[3]}), c.row0) << c.name;
  }
}

TEST(PngDecoderTest, EveryColourTypeBecomesBlueGreenRed) {
  const struct {
    std::uint8_t colourType;
    Bytes pixel;
    Bytes bgr;
  } cases[] = {
      {0, {0x40}, {0x40, 0x40, 0x40}},
      {2, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10}},
      {4, {0x40, 0x00}, {0x40, 0x40, 0x40}},
      // Alpha is dropped, not blended: a transparent pixel keeps its colour.
      {6, {0x10, 0x20, 0x30, 0x00}, {0x30, 0x20, 0x10}},
  };
  for (const auto& c : cases) {
    Bytes rows{1};  // sub filter: the second pixel is the first plus nothing
    rows.insert(rows.end(), c.pixel.begin(), c.pixel.end());
    rows.insert(rows.end(), c.pixel.size(), 0);
    const auto image = decode(pngOfRows(PngShape{2, 1, 8, c.colourType}, rows));
    ASSERT_TRUE(image) << int(c.colourType);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 1u);
    Bytes twice = c.bgr;
    twice.insert(twice.end(), c.bgr.begin(), c.bgr.end());
    EXPECT_EQ(image->bgr, twice) << int(c.colourType);
  }
  // A wrong chunk CRC does not stop the decoding.
  PngShape badCrc{1, 1, 8, 2};
  badCrc.goodCrc = false;
  EXPECT_TRUE(decode(pngOfRows(badCrc, {0, 1, 2, 3})));
}

TEST(PngDecoderTest, WhatItDoesNotTakeGivesNothing) {
  const Bytes oneRow{0, 1, 2, 3};
  Bytes good = pngOfRows(PngShape{1, 1, 8, 2}, oneRow);
  ASSERT_TRUE(decode(good));
  Bytes chunkPastEnd = good;
  // The length follows the 8-byte signature, highest byte first, so index 11 is its low byte and
  // 13 becomes 200.
  chunkPastEnd[8 + 3] = 200;  // the header chunk claims more than the file holds
  PngShape interlaced{1, 1, 8, 2};
  interlaced.interlace = 1;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"not a png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
      {"jpeg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}},
      {"truncated in the image data", Bytes(good.begin(), good.end() - 20)},
      {"too few rows", pngOfRows(PngShape{1, 2, 8, 2}, oneRow)},
      {"not deflate", test::pngOf(PngShape{1, 1, 8, 2}, Bytes{1, 2, 3, 4, 5, 6})},
      {"interlaced", pngOfRows(interlaced, oneRow)},
      {"palette", pngOfRows(PngShape{1, 1, 8, 3}, Bytes{0, 0})},
      {"16-bit", pngOfRows(PngShape{1, 1, 16, 2}, Bytes{0, 1, 2, 3, 4, 5, 6})},
      {"chunk past the end", chunkPastEnd},
      {"no header", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0}},
      {"zero width", pngOfRows(PngShape{0, 1, 8, 2}, Bytes{0})},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode(c.bytes)) << c.name;
}

// Deflates `total` zero bytes in pieces of 1 MiB, so the full input is not held in memory.
Bytes zerosDeflated(std::size_t total) {
  z_stream z{};
  deflateInit(&z, 9);
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  Bytes buffer(1 << 16);
  for (std::size_t fed = 0;;) {
    const std::size_t n = std::min(zeros.size(), total - fed);
    fed += n;
    const bool last = fed == total;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    // Output space left over means that deflate has taken the whole piece. A full buffer may mean
    // more is waiting, so it runs again.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
    if (last) break;
  }
  deflateEnd(&z);
  return out;
}

TEST(PngDecoderTest, CraftedSizesAndBombsAreRefusedWithoutALargeAllocation) {
  // A stream that inflates to 256 MiB.
  const Bytes bomb = zerosDeflated(std::size_t{256} << 20);
  const struct {
    const char* name;
    PngShape shape;
    bool decodes;
  } cases[] = {
      {"2^31 by 2^31", PngShape{0x80000000u, 0x80000000u, 8, 6}, false},
      {"the widest header", PngShape{0xFFFFFFFFu, 1, 8, 2}, false},
      {"past fifty megapixels", PngShape{10000, 5001, 8, 0}, false},
      {"a bomb behind a large header", PngShape{40000, 40000, 8, 0}, false},
      // Only the rows the image needs are inflated; the rest of the stream is never read.
      {"a bomb behind a small header", PngShape{1000, 1000, 8, 0}, true},
  };
  // The shapes aim at the size arithmetic: 2^31 * 2^31 pixels of 4 bytes make 2^64, which wraps to
  // 0 in 64 bits, and 10000 * 5001 is 50,010,000 pixels, just past the limit.
  for (const auto& c : cases) {
    const Bytes file = test::pngOf(c.shape, bomb);
    // Reset after the file is built, so that the test's own buffers do not count.
    largestAllocation = 0;
    const auto image = decodePng(file);
    EXPECT_EQ(image.has_value(), c.decodes) << c.name;
    // The small image needs 1000 * 1000 * 3 = 3,000,000 bytes, which fits under the 4 MiB bound of
    // 4,194,304.
    EXPECT_LT(largestAllocation.load(), std::size_t{4} << 20) << c.name;
  }
}

}  // namespace
}  // namespace morvanta
