#pragma once

// Preparing a picked picture before it is stored as a blob.

#include <QtCore/qnamespace.h>

#include <optional>
#include <string>
#include <utility>

#include "core/types.h"

class QImage;
class QSize;

namespace morvanta {

// The most a decode may allocate; a picture whose header asks for more is
// refused before anything is decoded.
inline constexpr int kAllocationLimitMiB = 256;

// "image/jpeg" or "image/png" by the leading bytes; none otherwise.
std::optional<std::string> mediaTypeOf(const Bytes& bytes);

// A JPEG or PNG of at most 2048 pixels a side comes back untouched; anything
// else is decoded at most 2048 pixels on its longer side and re-encoded as PNG.
// The target size is set before decoding, so a huge picture is never decoded
// whole. Throws std::runtime_error for bytes that are not a readable image.
std::pair<Bytes, std::string> downscaleForBlob(const Bytes& bytes);

// Decodes image bytes to fit inside the box (a logo), or to cover it (a
// thumbnail), under the same limit; a null image when they do not decode or
// would need more.
QImage decodeImage(const Bytes& bytes, const QSize& box, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

}  // namespace morvanta
