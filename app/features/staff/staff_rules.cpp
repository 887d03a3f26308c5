/*
 * Turns attendance and leave records into the counts, pills and sentences that the staff screen
 * and the kiosk show. The functions hold no state and change nothing they are given; the caller
 * passes the record in, with the name or shift map where a code has to be looked up. A shift code,
 * leave kind or attendance status that is not known comes out as it stands. The local day and hour
 * come from workstationTm, while the year is taken in UTC.
 */
#include "features/staff/staff_rules.h"

#include <cstdio>
#include <ctime>

#include "core/format.h"
#include "shell/status_colours.h"

namespace morvanta::inline staff {
namespace {

const char* const kDot = " \u00B7 ";

std::string joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : between) + p;
  return out;
}

// The seconds are floored, so an instant half a second before the epoch counts as second -1 and
// not 0; the zone is the one set for the process.
std::tm workstationTm(Instant at) {
  const std::time_t t =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count());
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

}  // namespace

PillLook attendanceStatusPill(const std::string& state) {
  if (state == "present") return {"On time", status::green};
  if (state == "late") return {"Late", status::amber};
  if (state == "absent") return {"Absent", status::red};
  if (state == "on_leave") return {"On leave", status::blue};
  if (state == "no_clock_out") return {"No clock-out", status::amber};
  if (state == "not_in_yet") return {"Not in yet", status::slate};
  if (state == "on_shift") return {"On shift", status::purple};
  return {state, status::amber};
}

// A day with 5 readable shifts, 4 of them clocked in and 2 late, and 1 unreadable shift gives 6, 4
// and 2; scans of people who were not rostered count nowhere.
RosterFigures rosterFigures(const AttendanceDay& day) {
  RosterFigures f;
  f.rostered = day.shifts.size() + day.unreadable.size();
  for (const ShiftAttendance& a : day.shifts) {
    if (a.clockIn) ++f.in;
    if (a.lateMinutes > 0) ++f.late;
  }
  return f;
}

std::string leaveKindLabel(const std::string& kind) {
  for (const LeaveKind& k : leaveKinds) {
    if (kind == k.key) return k.label;
  }
  return kind;
}

// Withdrawal is tested first and so wins over a decision already made; a decision other than the
// two words here reads as waiting.
PillLook leaveStatePill(const LeaveRequest& r) {
  if (r.withdrawn) return {"Withdrawn", status::slate};
  if (r.decision == "approved") return {"Approved", status::green};
  if (r.decision == "refused") return {"Refused", status::red};
  return {"Waiting", status::blue};
}

std::string nameOrStranger(const std::map<std::string, std::string>& names, const std::string& userId) {
  const auto it = names.find(userId);
  return it == names.end() ? "Someone not on this machine" : it->second;
}

std::string shiftAttendanceLine(const ShiftAttendance& a, const std::map<std::string, Shift>& shifts) {
  std::vector<std::string> parts;
  const auto shift = shifts.find(a.shiftCode);
  parts.push_back(shift == shifts.end() ? a.shiftCode : shift->second.name);
  if (a.clockIn) parts.push_back("in " + formatClock(*a.clockIn));
  if (a.clockOut) parts.push_back("out " + formatClock(*a.clockOut));
  if (a.lateMinutes > 0) parts.push_back(std::to_string(a.lateMinutes) + " min late");
  if (a.overMinutes > 0) parts.push_back(std::to_string(a.overMinutes) + " min over");
  return joined(parts, kDot);
}

std::string unrosteredLine(const UnrosteredDay& day) {
  std::vector<std::string> times;
  for (const Instant& t : day.scans) times.push_back(formatClock(t));
  return "Not rostered" + std::string(kDot) + joined(times, ", ");
}

std::string unreadableShiftLine(const RosteredShift& rostered, const std::map<std::string, Shift>& shifts) {
  const auto shift = shifts.find(rostered.shiftCode);
  const std::string name = shift == shifts.end() ? rostered.shiftCode : shift->second.name;
  return name + std::string(kDot) + "its hours do not read, so this shift is not checked; correct it in the portal";
}

std::string leaveBalanceLine(const LeaveBalance& b) {
  std::string line = std::to_string(b.entitled - b.taken) + " of " + std::to_string(b.entitled) + " days left this year";
  if (b.pending >= 1) line += ", " + std::to_string(b.pending) + " asked for";
  return line;
}

std::string annualLeftLine(const LeaveBalance& b) {
  return std::to_string(b.entitled - b.taken) + " days of annual leave left this year.";
}

std::string ownLeaveDetail(const LeaveRequest& r) {
  std::string line = std::to_string(r.workingDays) + " working days";
  if (r.note && !r.note->empty()) line += kDot + *r.note;
  return line;
}

// The dates stand here because the row's title holds the name and the kind; ownLeaveDetail leaves
// them out, as the title there has them.
std::string decideLeaveDetail(const LeaveRequest& r) {
  std::string line = formatDateOnly(r.firstDay) + " to " + formatDateOnly(r.lastDay) + kDot +
                     std::to_string(r.workingDays) + " working days";
  if (r.reason && !r.reason->empty()) line += kDot + *r.reason;
  return line;
}

StaffTab firstStaffTab(bool manager, bool somethingWaits) {
  if (!manager) return StaffTab::myLeave;
  return somethingWaits ? StaffTab::decide : StaffTab::today;
}

std::string workstationDay(Instant at) {
  const std::tm t = workstationTm(at);
  char text[16];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03. The remainders hold
  // the fields to 4, 2 and 2 digits, so the text fits the buffer with its closing null.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", (t.tm_year + 1900) % 10000, (t.tm_mon + 1) % 100, t.tm_mday % 100);
  return text;
}

int workstationHour(Instant at) { return workstationTm(at).tm_hour; }

// Can differ from the year in workstationDay: 23:30 on 31 December at two hours behind UTC is
// 01:30 on 1 January here, so the next year is returned.
std::int64_t utcYear(Instant at) {
  const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(at)};
  return static_cast<int>(ymd.year());
}

std::string greetingAt(int hour) {
  if (hour < 12) return "Good morning";
  if (hour < 17) return "Good afternoon";
  return "Good evening";
}

// A repeated scan is answered before firstToday is looked at, so it gets neither greeting nor
// goodbye; hour matters for the first scan of the day alone.
std::string scanSentence(const ScanResult& r, int hour) {
  const std::string time = formatClock(r.scanTime);
  if (r.duplicate) return r.staffName + ", your scan at " + time + " is already recorded.";
  if (r.firstToday) return greetingAt(hour) + ", " + r.staffName + ". In at " + time + ".";
  return "Goodbye, " + r.staffName + ". Out at " + time + ".";
}

}  // namespace morvanta::staff
