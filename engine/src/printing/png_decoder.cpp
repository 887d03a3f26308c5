/*
 * Decodes a PNG held in memory into packed blue, green, red rows. decodePng first walks the
 * chunks, noting the header fields and collecting views of the image data, and allocates pixels
 * only after the format and size have passed. It then draws one filtered row at a time from
 * RowInflater, undoes the filter against the row above and writes out the colours. The views point
 * into the caller's bytes, which must stay in place during the call.
 */
#include "printing/png_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <zlib.h>

namespace morvanta::inline printing {
namespace {

// Reads four bytes, most significant first, with no range check: the caller makes sure that at + 3
// is inside. Bytes 0, 0, 1, 0 give 256.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Picks whichever of left (a), above (b) and upper left (c) is nearest to a + b - c. Ties must go
// to a, then b, to match the encoder. With 10, 20 and 12 the target is 18, so the answer is 20.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Inflates the joined image data a row at a time, so that a stream which
// inflates to far more than the image needs is never held.
class RowInflater {
 public:
  // Keeps a reference to the vector, which must outlive this object. The stream starts zeroed,
  // which makes zlib use its default allocator.
  explicit RowInflater(const std::vector<std::span<const std::uint8_t>>& pieces) : pieces_(pieces) {
    ok_ = inflateInit(&stream_) == Z_OK;
  }
  ~RowInflater() {
    if (ok_) inflateEnd(&stream_);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  // Fills `out` completely, or gives false.
  bool read(std::span<std::uint8_t> out) {
    if (!ok_) return false;
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    while (stream_.avail_out > 0) {
      // The compressed stream may be split at any byte, even within a row, so the next piece is
      // fed in only when the last is used up. Running out of pieces before the row is full is a
      // failure.
      if (stream_.avail_in == 0) {
        if (next_ >= pieces_.size()) return false;
        const std::span<const std::uint8_t> piece = pieces_[next_++];
        stream_.next_in = const_cast<Bytef*>(piece.data());
        stream_.avail_in = static_cast<uInt>(piece.size());
        continue;
      }
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      // The stream may end exactly at the end of a row; ending earlier means the image is short of
      // data.
      if (rc == Z_STREAM_END) return stream_.avail_out == 0;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    }
    return true;
  }

 private:
  const std::vector<std::span<const std::uint8_t>>& pieces_;
  std::size_t next_ = 0;
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

std::optional<DecodedImage> decodePng(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || bytes[0] != 0x89 || bytes[1] != 0x50) return std::nullopt;

  bool haveHeader = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colourType = 0;
  std::vector<std::span<const std::uint8_t>> data;
  // `at` never passes the end when this is tested, so the unsigned subtraction cannot wrap. Eight
  // bytes are the length and type of a chunk.
  for (std::uint64_t at = 8; bytes.size() - at >= 8;) {
    const std::uint64_t length = be32(bytes, at);
    const std::span<const std::uint8_t> type = bytes.subspan(at + 4, 4);
    if (length > bytes.size() - at - 8) return std::nullopt;
    const std::span<const std::uint8_t> body = bytes.subspan(at + 8, length);
    const auto is = [&](const char* name) {
      return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
    };
    if (is("IHDR")) {
      if (body.size() < 13) return std::nullopt;
      width = be32(body, 0);
      height = be32(body, 4);
      depth = body[8];
      colourType = body[9];
      // A non-zero value here means interlaced, and the row loop below handles only plain
      // top-to-bottom rows.
      if (body[12] != 0) return std::nullopt;
      haveHeader = true;
    } else if (is("IDAT")) {
      if (!body.empty()) data.push_back(body);
    } else if (is("IEND")) {
      break;
    }
    // Twelve is the length, type and checksum fields, four bytes each. If the file stops inside
    // the last checksum, the walk ends and the chunks read so far are used.
    at += length + 12;
    if (at > bytes.size()) break;
  }
  if (!haveHeader || depth != 8) return std::nullopt;
  // Bytes in a pixel, which is also how far back the filters look for the pixel to the left.
  // Palette images fall to the default and are refused.
  std::uint64_t pixelBytes = 0;
  switch (colourType) {
    case 0: pixelBytes = 1; break;
    case 2: pixelBytes = 3; break;
    case 4: pixelBytes = 2; break;
    case 6: pixelBytes = 4; break;
    default: return std::nullopt;
  }
  // Sizes in 64 bits: a header may claim up to 2^32 - 1 on each side.
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
  if (pixels == 0 || pixels > kMaxImagePixels) return std::nullopt;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * pixelBytes;

  DecodedImage image{width, height, Bytes(static_cast<std::size_t>(pixels * 3))};
  // Starts as zeros because the filters treat the row above the first as zero. The current row has
  // one extra byte in front for its filter type.
  std::vector<std::uint8_t> previous(static_cast<std::size_t>(rowBytes), 0);
  std::vector<std::uint8_t> current(static_cast<std::size_t>(rowBytes) + 1);
  RowInflater inflater(data);
  const std::size_t bpp = static_cast<std::size_t>(pixelBytes);
  std::uint8_t* out = image.bgr.data();
  for (std::uint32_t row = 0; row < height; ++row) {
    if (!inflater.read(current)) return std::nullopt;
    const std::uint8_t filter = current[0];
    std::uint8_t* line = current.data() + 1;
    // Works in place from left to right, so line[i - bpp] is already decoded when it is used. Sums
    // wrap at 256: 200 + 100 is stored as 44.
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? line[i - bpp] : 0;
      const int b = previous[i];
      const int c = i >= bpp ? previous[i - bpp] : 0;
      switch (filter) {
        case 1: line[i] = static_cast<std::uint8_t>(line[i] + a); break;
        case 2: line[i] = static_cast<std::uint8_t>(line[i] + b); break;
        case 3: line[i] = static_cast<std::uint8_t>(line[i] + (a + b) / 2); break;
        case 4: line[i] = static_cast<std::uint8_t>(line[i] + paeth(a, b, c)); break;
        default: break;
      }
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* px = line + x * bpp;
      // Grey samples are written three times. Stepping by bpp passes over any alpha byte.
      const bool colour = colourType == 2 || colourType == 6;
      *out++ = colour ? px[2] : px[0];
      *out++ = colour ? px[1] : px[0];
      *out++ = px[0];
    }
    // The decoded row, without its filter byte, becomes the row above for the next pass. It must
    // be copied before the next read overwrites it.
    std::copy(line, line + rowBytes, previous.begin());
  }
  return image;
}

}  // namespace morvanta::printing
