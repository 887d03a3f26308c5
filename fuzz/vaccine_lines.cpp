// A vaccine session's stored lines as another device's event left them: any
// text gives lines, each with a batch id and a quantity a stock line may
// carry, or a type error.
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/money.h"
#include "immunisation/vaccine_lines.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    std::int64_t total = 0;
    for (const VaccineLine& line : decodeVaccineLines(text)) {
      if (line.quantity > kMaxUnits || line.quantity < -kMaxUnits) __builtin_trap();
      total += line.quantity;
    }
    (void)total;
  } catch (const TypeError&) {
  }
  return 0;
}
