// JSON from outside: parseJson refuses with FormatError only, and whatever it
// accepts writes canonical bytes that read back to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "crypto/canonical_json.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value;
  try {
    value = parseJson(text);
  } catch (const FormatError&) {
    return 0;
  }
  // The compact form reads back.
  parseJson(dumpJson(value));
  Bytes first;
  try {
    first = CanonicalJson::encode(value);
  } catch (const ArgumentError&) {
    return 0;  // doubles and integers above int64: not canonical values
  }
  Bytes second = CanonicalJson::encode(parseJson(std::string(first.begin(), first.end())));
  if (first != second) __builtin_trap();
  return 0;
}
