// Argon2id PHC strings as the portal sets them.
#include <cstdint>
#include <string_view>

#include "auth/argon2_verifier.h"
#include "core/errors.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Only FormatError counts as a refusal; any other exception escapes and stops the fuzzer.
  try {
    Argon2Phc phc = Argon2Phc::parse(text);
    // Either answer passes, so the result is dropped.
    phc.withinBounds();
  } catch (const FormatError&) {
  }
  return 0;
}
