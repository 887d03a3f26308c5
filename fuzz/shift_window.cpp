// A shift's clock times and its window over the portal's texts: the input's
// lines are a date, a start and an end. Nothing but the reader's refusal
// escapes, a clock time read lies within the day, and a window read runs
// forward by at most a day.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "workforce/attendance_rules.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t first = text.find('\n');
  const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
  const std::string date = text.substr(0, first);
  const std::string starts = first == std::string::npos ? "" : text.substr(first + 1, second - first - 1);
  const std::string ends = second == std::string::npos ? "" : text.substr(second + 1);
  for (const std::string* clock : {&starts, &ends, &text}) {
    if (const std::optional<int> minutes = AttendanceRules::clockMinutes(*clock)) {
      if (*minutes < 0 || *minutes >= 24 * 60) __builtin_trap();
    }
  }
  try {
    const auto [start, end] = AttendanceRules::window(date, starts, ends);
    if (!(end > start) || end - start > std::chrono::hours(24)) __builtin_trap();
  } catch (const FormatError&) {
  }
  return 0;
}
