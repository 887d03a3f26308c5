// HTTP Date headers: anything but an IMF-fixdate is no time, and a time read
// writes back as a text that reads to the same time.
#include <cstdint>
#include <optional>
#include <string_view>

#include "cloud/http_date.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Instant> instant = parseHttpDate(text);
  if (instant && parseHttpDate(formatHttpDate(*instant)) != instant) __builtin_trap();
  return 0;
}
