// Base64url texts: decoding refuses with FormatError only; any bytes survive
// encoding and decoding.
#include <cstdint>
#include <string_view>

#include "core/errors.h"
#include "crypto/b64.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Bytes decoded = B64::decode(text);
    if (B64::decode(B64::encode(decoded)) != decoded) __builtin_trap();
  } catch (const FormatError&) {
  }
  Bytes bytes(data, data + size);
  if (B64::decode(B64::encode(bytes)) != bytes) __builtin_trap();
  return 0;
}
