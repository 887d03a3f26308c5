// Prescription frequencies from other machines: any text reads as a
// schedule without failing, an hourly schedule holds 1 to 72 hours, and its
// due times over a day are ascending and inside the window.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "clock/clock.h"
#include "wards/ward_times.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const DoseSchedule schedule = doseSchedule(text);
  if (const auto* every = std::get_if<EveryHours>(&schedule); every && (every->hours < 1 || every->hours > 72)) {
    __builtin_trap();
  }
  const Instant from = parseTime("2024-05-01T09:30:00.000Z");
  const Instant to = from + std::chrono::hours(24);
  Instant last = from;
  for (const Instant& t : dosesDue(schedule, from, to)) {
    if (t < last || t > to) __builtin_trap();
    last = t;
  }
  return 0;
}
