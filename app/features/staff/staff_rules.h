#pragma once

// The staff screen's and the attendance kiosk's plain decisions: labels,
// lines, sentences and the first tab, free of widgets.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "widgets/component_rules.h"
#include "workforce/workforce_service.h"

namespace morvanta::inline staff {

enum class StaffTab { today, myLeave, decide };

// The label of an attendance status in the colour of its meaning; an
// unknown status as it stands, in the warning colour.
PillLook attendanceStatusPill(const std::string& status);
// The manager's figures over today's rows: every row (a shift whose hours do
// not read too), those with a clock-in, and those with late minutes whatever
// their status.
struct RosterFigures {
  std::size_t rostered = 0;
  std::size_t in = 0;
  std::size_t late = 0;
  bool operator==(const RosterFigures&) const = default;
};
RosterFigures rosterFigures(const AttendanceDay& day);
// A leave kind's label; an unknown kind as its key.
std::string leaveKindLabel(const std::string& kind);
// The leave's state: withdrawn, else its decision, else waiting.
PillLook leaveStatePill(const LeaveRequest& request);

std::string nameOrStranger(const std::map<std::string, std::string>& names, const std::string& userId);
// Shift name, clock-in and clock-out, late and over minutes, each only when
// there is something to say.
std::string shiftAttendanceLine(const ShiftAttendance& a, const std::map<std::string, Shift>& shifts);
std::string unrosteredLine(const UnrosteredDay& day);
// A rostered shift the day could not be worked out for: its name, and why.
std::string unreadableShiftLine(const RosteredShift& rostered, const std::map<std::string, Shift>& shifts);
// Beside "My leave": pending days are not taken off.
std::string leaveBalanceLine(const LeaveBalance& balance);
// The ask dialog's first line.
std::string annualLeftLine(const LeaveBalance& balance);
std::string ownLeaveDetail(const LeaveRequest& request);
std::string decideLeaveDetail(const LeaveRequest& request);

// A manager opens on what waits for them, else on today; anyone else on
// their own leave.
StaffTab firstStaffTab(bool manager, bool somethingWaits);

// The workstation's own calendar day of the instant, "YYYY-MM-DD", and its
// hour; the year of the instant in UTC.
std::string workstationDay(Instant at);
int workstationHour(Instant at);
std::int64_t utcYear(Instant at);

// "Good morning" before 12, "Good afternoon" before 17, then "Good evening".
std::string greetingAt(int hour);
// What the kiosk says of a scan, at the workstation's hour.
std::string scanSentence(const ScanResult& result, int hour);

}  // namespace morvanta::staff
