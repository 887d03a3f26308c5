// The nine workforce tables. Only their keys and the two scan indexes order
// them; nothing ties a row to another table.
#include "db/schema.h"
#include "workforce/workforce_rows.h"

namespace morvanta::inline workforce {

using rows::column;

// Built on the first call and shared from then on; C++ makes that first build happen once even
// across threads. The service also writes table and column names in its own SQL, so a rename here
// must be made there too.
const rows::Table<Shift>& Shift::table() {
  using R = Shift;
  // The key is the id, not the code, so two rows may carry one code; WorkforceService::shifts()
  // settles which counts.
  static const rows::Table<R> t("shifts", "Shift", {"shift_id"}, column("shift_id", &R::shiftId),
                                column("code", &R::code), column("name", &R::name), column("starts", &R::starts),
                                column("ends", &R::ends), column("active", &R::active));
  return t;
}

const rows::Table<RosterWeek>& RosterWeek::table() {
  using R = RosterWeek;
  // One row a week, holding the publication time a newer roster is compared with.
  static const rows::Table<R> t("roster_weeks", "RosterWeek", {"week_of"}, column("week_of", &R::weekOf),
                                column("published_at", &R::publishedAt));
  return t;
}

const rows::Table<RosterAssignment>& RosterAssignment::table() {
  using R = RosterAssignment;
  // The shift code is part of the key, so a person can have two different shifts on one date but
  // not the same shift twice in a week's roster.
  static const rows::Table<R> t("roster_assignments", "RosterAssignment", {"week_of", "user_id", "date", "shift_code"},
                                column("week_of", &R::weekOf), column("user_id", &R::userId), column("date", &R::date),
                                column("shift_code", &R::shiftCode));
  return t;
}

const rows::Table<LeaveEntitlement>& LeaveEntitlement::table() {
  using R = LeaveEntitlement;
  // One row a role; balance() picks the largest among a person's roles.
  static const rows::Table<R> t("leave_entitlements", "LeaveEntitlement", {"role_id"}, column("role_id", &R::roleId),
                                column("days", &R::days));
  return t;
}

const rows::Table<AttendancePoint>& AttendancePoint::table() {
  using R = AttendancePoint;
  // The row's presence is the whole fact: a device is an attendance point while its id is here.
  static const rows::Table<R> t("attendance_points", "AttendancePoint", {"device_id"},
                                column("device_id", &R::deviceId));
  return t;
}

const rows::Table<StaffBadge>& StaffBadge::table() {
  using R = StaffBadge;
  // One row a person, so at most one code for each of them can match a scan.
  static const rows::Table<R> t("staff_badges", "StaffBadge", {"user_id"}, column("user_id", &R::userId),
                                column("badge_id", &R::badgeId), column("code_sha256", &R::codeSha256),
                                column("issued_at", &R::issuedAt));
  return t;
}

const rows::Table<AttendanceScan>& AttendanceScan::table() {
  using R = AttendanceScan;
  // `photo_sha256` maps to an optional member and is null for a scan without a photograph.
  static const rows::Table<R> t("attendance_scans", "AttendanceScan", {"scan_id"}, column("scan_id", &R::scanId),
                                column("user_id", &R::userId), column("scanned_at", &R::scannedAt),
                                column("photo_sha256", &R::photoSha256), column("point_device_id", &R::pointDeviceId));
  return t;
}

const rows::Table<LeaveRequest>& LeaveRequest::table() {
  using R = LeaveRequest;
  // The third argument is SQL text for the column's default: "''" is an empty string, and "0" is
  // zero or false. These must agree with the members' starting values, since the service knows a
  // placeholder by its empty `user_id`.
  static const rows::Table<R> t("leave_requests", "LeaveRequest", {"leave_id"}, column("leave_id", &R::leaveId),
                                column("user_id", &R::userId, "''"), column("kind", &R::kind, "''"),
                                column("first_day", &R::firstDay, "''"), column("last_day", &R::lastDay, "''"),
                                column("working_days", &R::workingDays, "0"), column("reason", &R::reason),
                                column("requested_at", &R::requestedAt, "''"), column("decision", &R::decision),
                                column("decided_by", &R::decidedBy), column("decided_at", &R::decidedAt),
                                column("note", &R::note), column("withdrawn", &R::withdrawn, "0"));
  return t;
}

const rows::Table<LeaveDecision>& LeaveDecision::table() {
  using R = LeaveDecision;
  // Keyed by event, so one request can hold several decisions, while the same event always names
  // the same row.
  static const rows::Table<R> t("leave_decisions", "LeaveDecision", {"event_id"}, column("event_id", &R::eventId),
                                column("leave_id", &R::leaveId), column("decision", &R::decision),
                                column("decided_by", &R::decidedBy), column("decided_at", &R::decidedAt),
                                column("note", &R::note));
  return t;
}

// Takes each definition from the same table object the row reads use, so schema and mapping cannot
// drift apart. A new workforce table has to be added here as well as given its table() method.
void declareWorkforceTables(Schema& schema) {
  schema.declare(Shift::table().definition());
  schema.declare(RosterWeek::table().definition());
  schema.declare(RosterAssignment::table().definition());
  schema.declare(LeaveEntitlement::table().definition());
  schema.declare(AttendancePoint::table().definition());
  schema.declare(StaffBadge::table().definition());
  schema.declare(AttendanceScan::table().definition());
  schema.declare(LeaveRequest::table().definition());
  schema.declare(LeaveDecision::table().definition());
}

}  // namespace morvanta::workforce
