// Time texts: parseTime refuses with FormatError only, and an instant it reads
// in formatTime's range reads back from formatTime cut to the millisecond.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clock/clock.h"
#include "core/errors.h"

using namespace morvanta;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Africa/Lagos", 1);  // texts without a zone are local time
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Instant instant;
  try {
    instant = parseTime(text);
  } catch (const FormatError&) {
    return 0;
  }
  std::string written;
  try {
    written = formatTime(instant);
  } catch (const ArgumentError&) {
    return 0;  // a year outside 0 to 9999
  }
  if (parseTime(written) != std::chrono::floor<std::chrono::milliseconds>(instant)) __builtin_trap();
  return 0;
}
