/*
 * Identifies, shrinks and decodes pictures held in memory. Both decoding functions read the size
 * from the header, set the target size and only then decode, since the reader applies its limit
 * and scaling to the read that follows. On failure one throws and the other returns a null image.
 */
#include "support/images.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvanta {

// The length tests come first, so short or empty input gives none without indexing past its end.
std::optional<std::string> mediaTypeOf(const Bytes& bytes) {
  if (bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "image/jpeg";
  if (bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E && bytes[3] == 0x47) {
    return "image/png";
  }
  return std::nullopt;
}

std::pair<Bytes, std::string> downscaleForBlob(const Bytes& bytes) {
  constexpr int kMaxSide = 2048;
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Qt checks what a decode would allocate against this before it decodes.
  reader.setAllocationLimit(kAllocationLimitMiB);
  QSize size = reader.size();
  if (!size.isValid()) throw std::runtime_error("the image could not be read: " + reader.errorString().toStdString());

  auto type = mediaTypeOf(bytes);
  // A small picture of any other format has no type here, so it goes on to be re-encoded at its
  // own size.
  if (size.width() <= kMaxSide && size.height() <= kMaxSide && type) return {bytes, *type};

  // 4000 x 3000 gives 0.512, hence 2048 x 1536; a scale of 1 or more leaves the size alone.
  double scale = static_cast<double>(kMaxSide) / std::max(size.width(), size.height());
  QSize target = size;
  if (scale < 1) {
    target = QSize(static_cast<int>(std::round(size.width() * scale)), static_cast<int>(std::round(size.height() * scale)));
  }
  reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) throw std::runtime_error("the image could not be read: " + reader.errorString().toStdString());

  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!image.save(&out, "PNG") || png.isEmpty()) throw std::runtime_error("the image could not be re-encoded");
  return {Bytes(png.begin(), png.end()), "image/png"};
}

}  // namespace morvanta

namespace morvanta {

QImage decodeImage(const Bytes& bytes, const QSize& box, Qt::AspectRatioMode mode) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kAllocationLimitMiB);
  QSize size = reader.size();
  if (!size.isValid()) return {};
  QSize fitted = size.scaled(box, mode);
  // Never enlarges. For a 200-pixel square box, 4000 x 3000 is decoded at 200 x 150 to fit inside,
  // or 266 x 200 to cover.
  if (fitted.width() < size.width()) reader.setScaledSize(fitted);
  return reader.read();
}

}  // namespace morvanta
