#include "wards/ward_times.h"

#include <chrono>

#include "visits/local_day.h"

namespace morvanta {

namespace {
constexpr int kWardOffsetMinutes = 60;
}  // namespace

std::string localDate(Instant at) { return localDayOf(at, kWardOffsetMinutes); }

std::vector<DueNight> nightsDue(Instant admittedAt, const std::optional<Instant>& dischargedAt, Instant now) {
  using namespace std::chrono;
  const Instant end = dischargedAt ? *dischargedAt : now;
  std::vector<DueNight> out;
  sys_days day = floor<days>(admittedAt + minutes(kWardOffsetMinutes));
  for (;;) {
    const Instant midnight = Instant(day) + hours(24) - minutes(kWardOffsetMinutes);
    if (end < midnight) break;
    if (admittedAt < midnight) out.push_back(DueNight{midnight, "midnight", formatDay(day)});
    day += days(1);
  }
  if (out.empty() && dischargedAt) out.push_back(DueNight{admittedAt, "short_stay", localDate(admittedAt)});
  return out;
}

}  // namespace morvanta
