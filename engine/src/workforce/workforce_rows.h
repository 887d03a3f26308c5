#pragma once

// Rows of the nine workforce tables. Only the workforce projector writes
// them, from the portal's catalogue, roster and badge events and from the
// stations' leave and attendance events.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline workforce {

struct Shift {
  std::string shiftId;
  std::string code;
  std::string name;
  std::string starts;  // "HH:MM", local to the facility
  std::string ends;    // at or before `starts`: the next day
  bool active{};
  bool operator==(const Shift&) const = default;
  static const rows::Table<Shift>& table();
};

// When the week's roster in force was published: an older publication
// never replaces it.
struct RosterWeek {
  std::string weekOf;
  std::string publishedAt;
  bool operator==(const RosterWeek&) const = default;
  static const rows::Table<RosterWeek>& table();
};

struct RosterAssignment {
  std::string weekOf;
  std::string userId;
  std::string date;
  std::string shiftCode;
  bool operator==(const RosterAssignment&) const = default;
  static const rows::Table<RosterAssignment>& table();
};

struct LeaveEntitlement {
  std::string roleId;
  std::int64_t days = 0;
  bool operator==(const LeaveEntitlement&) const = default;
  static const rows::Table<LeaveEntitlement>& table();
};

struct AttendancePoint {
  std::string deviceId;
  bool operator==(const AttendancePoint&) const = default;
  static const rows::Table<AttendancePoint>& table();
};

// The badge in force for each staff member; its code is kept only hashed.
struct StaffBadge {
  std::string userId;
  std::string badgeId;
  std::string codeSha256;
  std::string issuedAt;
  bool operator==(const StaffBadge&) const = default;
  static const rows::Table<StaffBadge>& table();
};

struct AttendanceScan {
  std::string scanId;
  std::string userId;
  std::string scannedAt;
  std::optional<std::string> photoSha256;
  std::string pointDeviceId;
  bool operator==(const AttendanceScan&) const = default;
  static const rows::Table<AttendanceScan>& table();
};

// A request with the decision in force copied onto it. Every column but the
// key has a default or is nullable, and the members start at those
// defaults: a row made from its id alone is a placeholder (an empty
// `requestedAt`) until the request itself arrives.
struct LeaveRequest {
  std::string leaveId;
  std::string userId;
  std::string kind;
  std::string firstDay;
  std::string lastDay;
  std::int64_t workingDays = 0;
  std::optional<std::string> reason;
  std::string requestedAt;
  std::optional<std::string> decision;
  std::optional<std::string> decidedBy;
  std::optional<std::string> decidedAt;
  std::optional<std::string> note;
  bool withdrawn = false;
  bool operator==(const LeaveRequest&) const = default;
  static const rows::Table<LeaveRequest>& table();
};

// Every decision recorded on a request, one per event, so that the one in
// force is chosen by a fixed rule whatever order they come in.
struct LeaveDecision {
  std::string eventId;
  std::string leaveId;
  std::string decision;
  std::string decidedBy;
  std::string decidedAt;
  std::optional<std::string> note;
  bool operator==(const LeaveDecision&) const = default;
  static const rows::Table<LeaveDecision>& table();
};

using ShiftsCompanion = rows::Companion<Shift>;
using RosterWeeksCompanion = rows::Companion<RosterWeek>;
using RosterAssignmentsCompanion = rows::Companion<RosterAssignment>;
using LeaveEntitlementsCompanion = rows::Companion<LeaveEntitlement>;
using AttendancePointsCompanion = rows::Companion<AttendancePoint>;
using StaffBadgesCompanion = rows::Companion<StaffBadge>;
using AttendanceScansCompanion = rows::Companion<AttendanceScan>;
using LeaveRequestsCompanion = rows::Companion<LeaveRequest>;
using LeaveDecisionsCompanion = rows::Companion<LeaveDecision>;

}  // namespace morvanta::workforce
