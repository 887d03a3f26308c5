#pragma once

// The PNG decoder for images drawn on printed pages: 8-bit greyscale, RGB and
// their alpha forms, not interlaced. Anything else, and any damaged or
// oversized file, decodes to nothing; the page prints without the image.

#include <cstdint>
#include <optional>
#include <span>

#include "core/types.h"

namespace morvanta::inline printing {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes bgr;  // three bytes a pixel (blue, green, red), rows top to bottom, no padding
};

// Refused before anything is allocated for it.
constexpr std::uint64_t kMaxImagePixels = 50'000'000;

// Chunk checksums are not verified; alpha is dropped without blending.
std::optional<DecodedImage> decodePng(std::span<const std::uint8_t> bytes);

}  // namespace morvanta::printing
