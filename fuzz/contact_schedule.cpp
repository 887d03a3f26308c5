// Maternity's stored JSON texts. As a facility's antenatal contact schedule:
// any text gives the default, a list of whole weeks, or a format or type
// error, and the next contact of any of its weeks is a day at least a week
// ahead. As a delivery's babies: babies, or a format or type error, and the
// ids walk the same objects.
#include <cstdint>
#include <string>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "maternity/maternity_rules.h"

using namespace morvanta;

namespace {

void readBabies(const std::string& text) {
  std::vector<Baby> babies;
  try {
    babies = babiesFrom(text);
  } catch (const FormatError&) {
    return;
  } catch (const TypeError&) {
    return;
  }
  if (babyIdsFrom(text).size() != babies.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  readBabies(text);
  std::vector<std::int64_t> weeks;
  try {
    weeks = contactWeeksOf(MaternityServicesRow{"maternity", {}, {}, {}, {}, text, "2026-01-01T00:00:00.000Z"});
  } catch (const FormatError&) {
    return 0;
  } catch (const TypeError&) {
    return 0;
  }
  for (const std::int64_t g : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{11}, std::int64_t{40}}) {
    const std::string next = nextContact(weeks, "2026-10-08", g, "2026-03-01");
    if (next.size() < 10 || next < "2026-03-08") __builtin_trap();
  }
  return 0;
}
