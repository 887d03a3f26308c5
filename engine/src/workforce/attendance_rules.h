#pragma once

// The workforce's rules about days: working days of leave, and the
// attendance of a date worked out from its roster, badge scans and leave.
// Workforce clock times and days are those of a fixed UTC+60 minutes.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"

namespace morvanta::inline workforce {

// One rostered shift of one person on the date, as the scans show it.
struct ShiftAttendance {
  std::string userId;
  std::string shiftCode;
  // "present", "late", "absent", "on_leave" or "no_clock_out" once the
  // shift's end has passed; before it "not_in_yet" or "on_shift".
  std::string status;
  std::optional<Instant> clockIn;
  std::optional<Instant> clockOut;
  std::int64_t lateMinutes = 0;
  std::int64_t overMinutes = 0;
  std::string date;  // the rostered date
  bool operator==(const ShiftAttendance&) const = default;
};

// One person's scans on one workforce day that no rostered shift took.
struct UnrosteredDay {
  std::string userId;
  std::string date;
  std::vector<Instant> scans;  // earliest first
  bool operator==(const UnrosteredDay&) const = default;
};

// A rostered shift of a person on a date.
struct RosteredShift {
  std::string date;
  std::string shiftCode;
  std::string userId;
  bool operator==(const RosteredShift&) const = default;
};

struct AttendanceDay {
  std::vector<ShiftAttendance> shifts;
  std::vector<UnrosteredDay> unrostered;
  // Rostered shifts whose hours do not read: left out, and said so, rather
  // than the day failing for everyone.
  std::vector<RosteredShift> unreadable;
  bool operator==(const AttendanceDay&) const = default;
};

// A shift's local clock times, "HH:MM".
struct ShiftTimes {
  std::string ends;
  std::string starts;
};

class AttendanceRules {
 public:
  static constexpr std::chrono::minutes kOffset{60};

  // Monday to Friday from the first day to the last, both counted. A day
  // that is not a real "YYYY-MM-DD" date, or a last day before the first,
  // gives 0.
  static std::int64_t workingDays(const std::string& firstDay, const std::string& lastDay);

  // Minutes after midnight of a strict "HH:MM" (00–23, 00–59); none for
  // anything else.
  static std::optional<int> clockMinutes(const std::string& text);
  // The shift of that date in UTC; an end not after the start is the next
  // day's, so equal times are a 24-hour shift. A date or time that does not
  // read raises FormatError.
  static std::pair<Instant, Instant> window(const std::string& date, const std::string& starts,
                                            const std::string& ends);
  // The date's attendance: every assignment in date then user order takes its
  // clock-in and clock-out from the user's scans not yet taken; what is left
  // is unrostered, by its workforce day. Nobody is absent or without a
  // clock-out while their shift has not ended by `now`. An assignment whose
  // date or shift hours do not read takes no scans and is listed unreadable.
  static AttendanceDay derive(const std::map<std::string, std::set<std::string>>& approvedLeave,
                              std::vector<RosteredShift> assignments,
                              std::map<std::string, std::vector<Instant>> scans,
                              const std::map<std::string, ShiftTimes>& shifts, Instant now);
};

}  // namespace morvanta::workforce
