#pragma once

// Small copies of stored pictures for tiles, kept by the SHA-256 of their
// bytes. A blob is named by the hash of its bytes, so a kept copy is never
// stale, and a screen that rebuilds never reads a large file again.

#include <QImage>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/types.h"

namespace morvanta {

// A blob's bytes by its name; none while the blob is not on this device.
using BlobLoader = std::function<std::optional<Bytes>(const std::string& sha256)>;

// The copy kept for the name, else the loader's bytes decoded to cover a
// square of `side` pixels, cropped about the centre, and kept. A null image
// when the bytes are no picture that can be opened here (also kept); none,
// and nothing kept, while the loader has no bytes, so they are read once
// they arrive.
std::optional<QImage> thumbnailOf(const std::string& sha256, int side, const BlobLoader& load);

// How many copies are kept; the least recently used go first.
inline constexpr std::size_t kThumbnailsKept = 400;
std::size_t thumbnailsKept();

}  // namespace morvanta
