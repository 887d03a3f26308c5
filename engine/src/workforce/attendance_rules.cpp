#include "workforce/attendance_rules.h"

#include <chrono>
#include <optional>

#include "visits/local_day.h"

namespace morvanta {
namespace {

// Working days in the `count` days that start on `from`, whole weeks at a time.
std::int64_t weekdaysIn(std::chrono::sys_days from, std::int64_t count) {
  std::int64_t days = (count / 7) * 5;
  std::chrono::weekday day{from};
  for (std::int64_t i = 0; i < count % 7; ++i, ++day) {
    if (day != std::chrono::Saturday && day != std::chrono::Sunday) ++days;
  }
  return days;
}

}  // namespace

std::int64_t AttendanceRules::workingDays(const std::string& firstDay, const std::string& lastDay) {
  const std::optional<std::chrono::sys_days> first = parseDay(firstDay);
  const std::optional<std::chrono::sys_days> last = parseDay(lastDay);
  if (!first || !last || *last < *first) return 0;
  return weekdaysIn(*first, (*last - *first).count() + 1);
}

}  // namespace morvanta
