#pragma once

// The workforce's rules about days.
#include <cstdint>
#include <string>

namespace morvanta {

class AttendanceRules {
 public:
  // Monday to Friday from the first day to the last, both counted. A day
  // that is not a real "YYYY-MM-DD" date, or a last day before the first,
  // gives 0.
  static std::int64_t workingDays(const std::string& firstDay, const std::string& lastDay);
};

}  // namespace morvanta
