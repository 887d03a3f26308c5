/*
 * Checks how picture bytes are recognised, shrunk for storage and decoded for display. Test
 * pictures are encoded in memory with Qt, passed through the functions and decoded again to
 * measure them, so no image files are needed. A hand-built header covers the picture too large to
 * decode.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "support/images.h"

namespace morvanta {
namespace {

Bytes encoded(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 136, 229));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  return Bytes(data.begin(), data.end());
}

// Bytes that do not decode give a null image of size 0 by 0, so a broken result fails the size
// comparison.
QSize sizeOf(const Bytes& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return QImage::fromData(data).size();
}

// A BMP header that claims a picture far beyond the decode limit, with no pixels.
Bytes hugeBmpHeader() {
  // The 54 bytes are the 14-byte BMP file header and the 40-byte info header. The fields are
  // little-endian, so put32 writes the lowest byte first. At 60000 by 60000 and 24 bits the pixels
  // would need about 10.8 GB.
  Bytes b(54, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, 60000);
  put32(22, 60000);
  b[26] = 1;
  b[28] = 24;
  return b;
}

TEST(Images, MediaTypeByLeadingBytes) {
  EXPECT_EQ(mediaTypeOf({0xFF, 0xD8, 0xFF}), std::nullopt);  // more than three bytes are needed
  EXPECT_EQ(mediaTypeOf({0xFF, 0xD8, 0xFF, 0xE0}), "image/jpeg");
  EXPECT_EQ(mediaTypeOf({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), std::nullopt);
  EXPECT_EQ(mediaTypeOf({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00}), "image/png");
  EXPECT_EQ(mediaTypeOf({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}), std::nullopt);
}

TEST(Images, DownscaleKeepsSmallPicturesAndShrinksLargeOnes) {
  Bytes square = encoded(2048, 2048, "JPG");
  auto kept = downscaleForBlob(square);
  // 2048 is still within the limit, so the original bytes come back without being encoded again.
  EXPECT_EQ(kept.first, square);
  EXPECT_EQ(kept.second, "image/jpeg");

  struct Case {
    int width, height;
    const char* format;
    QSize expected;
  };
  // The longer side is brought to 2048 and the other follows: 3000 × 2048 / 4000 = 1536. For 2049
  // by 10 the short side works out at 9.995 and rounds to 10.
  const Case cases[] = {
      {4000, 3000, "JPG", {2048, 1536}},
      {3000, 4000, "JPG", {1536, 2048}},
      {2049, 10, "PNG", {2048, 10}},
      {1600, 1200, "BMP", {1600, 1200}},  // an unknown type is converted at its own size
  };
  for (const Case& c : cases) {
    auto [bytes, type] = downscaleForBlob(encoded(c.width, c.height, c.format));
    // Whatever the source format, a picture that had to be re-encoded comes back as PNG.
    EXPECT_EQ(type, "image/png");
    EXPECT_EQ(mediaTypeOf(bytes), "image/png");
    EXPECT_EQ(sizeOf(bytes), c.expected) << c.width << "x" << c.height;
  }
  Bytes small = encoded(1600, 1200, "JPG");
  EXPECT_EQ(downscaleForBlob(small).first, small);
}

TEST(Images, UnreadableAndOversizedPicturesFail) {
  EXPECT_THROW(downscaleForBlob(Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}), std::runtime_error);
  EXPECT_THROW(downscaleForBlob({}), std::runtime_error);
  Bytes huge = hugeBmpHeader();
  EXPECT_THROW(downscaleForBlob(huge), std::runtime_error);
  // Decoding for display reports failure as a null image, where downscaling throws.
  EXPECT_TRUE(decodeImage(huge, QSize(48, 48)).isNull());
}

TEST(Images, ALogoIsDecodedToFitItsBox) {
  QImage logo = decodeImage(encoded(400, 200, "PNG"), QSize(48, 48));
  // 48 / 400 is the tighter ratio, so 200 becomes 24. A picture smaller than the box keeps its
  // size.
  EXPECT_EQ(logo.size(), QSize(48, 24));
  EXPECT_EQ(decodeImage(encoded(20, 10, "PNG"), QSize(48, 48)).size(), QSize(20, 10));
}

}  // namespace
}  // namespace morvanta
