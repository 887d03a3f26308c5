// A facility's antenatal contact schedule as the portal stored it: any text
// gives the default, a list of whole weeks, or a format or type error, and
// the next contact of any of its weeks is a day at least a week ahead.
#include <cstdint>
#include <string>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "maternity/maternity_rules.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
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
