// Images drawn on printed pages: the decoder never fails and never reads or
// writes outside its buffers; an image it gives has the pixels its size needs.
#include <cstdint>
#include <span>

#include "printing/layout.h"
#include "printing/png_decoder.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto image = decodePng(bytes)) {
    if (image->bgr.size() != static_cast<std::size_t>(image->width) * image->height * 3) __builtin_trap();
  }
  (void)PrintImageSize::of(Bytes(bytes.begin(), bytes.end()));
  return 0;
}
