#include "workforce/workforce_projector.h"

#include <cstdint>

#include "core/errors.h"
#include "events/event_dispatch.h"
#include "workforce/workforce_rows.h"

namespace morvanta::inline workforce {
namespace {

using P = WorkforceProjector;

// A request's working days are summed into its person's leave balance on
// every device. No real request comes near this bound, and it keeps any
// such sum far inside 64 bits: two requests of 2^62 days would overflow
// SQLite's SUM, and that balance would fail for good.
constexpr std::int64_t kMostWorkingDays = 100'000;

std::string textIn(const Json& object, std::string_view key) { return P::s(object, key).value_or(""); }

// Missing or null is 0, a number is cut toward zero; anything else, or a
// number beyond 64 bits, is malformed.
std::int64_t wholeIn(const Json& object, std::string_view key) {
  const Json* v = memberAt(object, key);
  if (v == nullptr) return 0;
  if (std::optional<std::int64_t> n = wholeNumber(*v)) return *n;
  throw TypeError(std::string(key) + " is not a whole number that fits 64 bits");
}

std::int64_t workingDaysIn(const Json& object) {
  const std::int64_t days = wholeIn(object, "working_days");
  if (days < 0 || days > kMostWorkingDays) {
    throw TypeError("working_days is not a number of days from 0 to " + std::to_string(kMostWorkingDays));
  }
  return days;
}

void shiftUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // Only the boolean false takes a shift out of use.
  const Json* active = memberAt(p, "active");
  rows::upsert(db, Shift{P::s(p, "shift_id").value_or(e.aggregateId()), textIn(p, "code"), textIn(p, "name"),
                         P::s(p, "starts").value_or("00:00"), P::s(p, "ends").value_or("00:00"),
                         !(active != nullptr && active->is_boolean() && !active->get<bool>())});
}

void entitlementsSet(EngineDatabase& db, const EventEnvelope& e) {
  std::vector<LeaveEntitlement> entitlements;
  for (const Json* entry : P::list(e.payload(), "entitlements")) {
    entitlements.push_back({textIn(*entry, "role_id"), wholeIn(*entry, "days")});
  }
  deleteAllRows(db, {"leave_entitlements"});
  for (const LeaveEntitlement& row : entitlements) rows::upsert(db, row);  // a role given twice: the later
}

void pointsSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json* ids = memberAt(e.payload(), "device_ids");
  if (ids != nullptr && !ids->is_array()) throw TypeError("device_ids is not a list");
  deleteAllRows(db, {"attendance_points"});
  if (ids == nullptr) return;
  for (const Json& id : *ids) {
    if (id.is_string()) rows::upsert(db, AttendancePoint{id.get<std::string>()});
  }
}

void rosterPublished(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string weekOf = P::s(p, "week_of").value_or(e.aggregateId());
  const std::string& at = e.timeOfRecord();
  if (auto stored = rows::find<RosterWeek>(db, weekOf); stored && stored->publishedAt > at) return;
  rows::upsert(db, RosterWeek{weekOf, at});
  db.prepare("DELETE FROM roster_assignments WHERE week_of = ?").bind(1, weekOf).run();
  for (const Json* a : P::list(p, "assignments")) {
    rows::upsert(db, RosterAssignment{weekOf, textIn(*a, "user_id"), textIn(*a, "date"), textIn(*a, "shift_code")});
  }
}

void badgeIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string userId = P::s(p, "user_id").value_or(e.aggregateId());
  const std::string& at = e.timeOfRecord();
  // An older badge arriving late does not bring its code back.
  if (auto stored = rows::find<StaffBadge>(db, userId); stored && stored->issuedAt > at) return;
  rows::upsert(db, StaffBadge{userId, P::s(p, "badge_id").value_or(e.eventId()), textIn(p, "code_sha256"), at});
}

// The payload's code_sha256 is the point's own check of the badge, not kept.
void scanned(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(
      db, AttendanceScan{P::s(p, "scan_id").value_or(e.aggregateId()), P::s(p, "user_id").value_or(e.actorUserId()),
                         P::s(p, "scanned_at").value_or(e.timeOfRecord()), P::s(p, "photo_sha256"),
                         P::s(p, "point_device_id").value_or(e.deviceId())});
}

std::string leaveIdOf(const EventEnvelope& e) { return P::s(e.payload(), "leave_id").value_or(e.aggregateId()); }

// Fills the request's own columns; a decision or withdrawal applied before
// it stays.
void leaveRequested(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::int64_t workingDays = workingDaysIn(p);
  const std::string leaveId = leaveIdOf(e);
  P::ensure(db, leaveId);
  LeaveRequestsCompanion()
      .set(&LeaveRequest::userId, textIn(p, "user_id"))
      .set(&LeaveRequest::kind, P::s(p, "kind").value_or("annual"))
      .set(&LeaveRequest::firstDay, textIn(p, "first_day"))
      .set(&LeaveRequest::lastDay, textIn(p, "last_day"))
      .set(&LeaveRequest::workingDays, workingDays)
      .set(&LeaveRequest::reason, P::s(p, "reason"))
      .set(&LeaveRequest::requestedAt, e.timeOfRecord())
      .update(db, leaveId);
}

// The decision of the request that comes first by (decided_at, event_id).
// leave_decisions has no index but its key, so this reads the whole table.
LeaveDecision firstDecisionOf(EngineDatabase& db, const std::string& leaveId) {
  static const std::string first =
      LeaveDecision::table().select() + " WHERE leave_id = ? ORDER BY decided_at, event_id LIMIT 1";
  Statement s = db.prepare(first);
  s.bind(1, leaveId);
  s.step();
  LeaveDecision winner = LeaveDecision::table().read(s);
  s.reset();
  return winner;
}

// Every decision is kept, and the request carries the first by
// (decided_at, event_id), so the arrival order does not matter and a
// decision whose time moves can hand the request to another. The request
// holds the time of the one in force: a new decision is compared with it,
// and only a tie or a moved time reads the others.
void leaveDecided(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string leaveId = leaveIdOf(e);
  P::ensure(db, leaveId);
  const LeaveDecision decision{e.eventId(), leaveId, P::s(p, "decision").value_or("refused"),
                               P::s(p, "decided_by").value_or(e.actorUserId()), e.timeOfRecord(), P::s(p, "note")};
  const std::optional<LeaveDecision> before = rows::find<LeaveDecision>(db, e.eventId());
  if (before == decision) return;  // applied again as it was
  rows::upsert(db, decision);
  LeaveDecision winner = decision;
  if (before) {
    winner = firstDecisionOf(db, leaveId);
  } else if (const std::optional<std::string> inForce = rows::find<LeaveRequest>(db, leaveId)->decidedAt) {
    if (decision.decidedAt > *inForce) return;
    if (decision.decidedAt == *inForce) winner = firstDecisionOf(db, leaveId);
  }
  LeaveRequestsCompanion()
      .set(&LeaveRequest::decision, std::optional<std::string>(winner.decision))
      .set(&LeaveRequest::decidedBy, std::optional<std::string>(winner.decidedBy))
      .set(&LeaveRequest::decidedAt, std::optional<std::string>(winner.decidedAt))
      .set(&LeaveRequest::note, winner.note)
      .update(db, leaveId);
}

// Never undone: no event sets a request back to not withdrawn.
void leaveWithdrawn(EngineDatabase& db, const EventEnvelope& e) {
  const std::string leaveId = leaveIdOf(e);
  P::ensure(db, leaveId);
  LeaveRequestsCompanion().set(&LeaveRequest::withdrawn, true).update(db, leaveId);
}

constexpr EventHandler kWorkforceHandlers[] = {
    {"attendance.scanned", scanned},
    {"staff.leave_requested", leaveRequested},
    {"staff.leave_decided", leaveDecided},
    {"staff.leave_withdrawn", leaveWithdrawn},
    {"catalog.shift_upserted", shiftUpserted},
    {"catalog.leave_entitlements_set", entitlementsSet},
    {"catalog.attendance_points_set", pointsSet},
    {"staff.roster_published", rosterPublished},
    {"staff.badge_issued", badgeIssued},
};

}  // namespace

std::optional<std::string> WorkforceProjector::s(const Json& payload, std::string_view key) {
  const Json* v = memberAt(payload, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::vector<const Json*> WorkforceProjector::list(const Json& payload, std::string_view key) {
  std::vector<const Json*> out;
  const Json* v = memberAt(payload, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const Json& element : *v) {
    if (element.is_object()) out.push_back(&element);
  }
  return out;
}

void WorkforceProjector::ensure(EngineDatabase& db, const std::string& leaveId) {
  // The other members start at the columns' defaults.
  LeaveRequest placeholder;
  placeholder.leaveId = leaveId;
  rows::insertIfAbsent(db, placeholder);
}

void WorkforceProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"shifts", "roster_weeks", "roster_assignments", "leave_entitlements", "attendance_points",
                     "staff_badges", "attendance_scans", "leave_requests", "leave_decisions"});
}

void WorkforceProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  dispatchByType(kWorkforceHandlers, db, envelope);
}

}  // namespace morvanta::workforce
