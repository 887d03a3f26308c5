/*
 * Checks leave requests and badge scans against the workforce tables and, where they pass, appends
 * one event for each; no workforce row is written here. The write paths make their refusals first
 * and append last, so a refused call leaves no event behind. Leave goes from requestLeave(), which
 * weighs annual leave with balance(), to decideLeave() or withdrawLeave(), which find the row
 * through request(). scan() turns a badge code into its owner, answers quick repeats without a new
 * event, and appends the rest. day() only reads: it gathers shifts, roster, scans and approved
 * leave around a date and lets AttendanceRules pair them.
 */
#include "workforce/workforce_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"
#include "crypto/sha256.h"
#include "events/single_event.h"
#include "sync/blob_store.h"
#include "visits/local_day.h"

namespace morvanta::inline workforce {
namespace {

constexpr const char* kWorkforceStaffNotHere = "That member of staff is not on this machine yet. Sync, then try again.";
constexpr const char* kLeaveNotHere = "That leave request is not on this machine.";
// Counted in code points: a longer reason is cut to this length, not refused.
constexpr std::size_t kReasonMost = 300;
constexpr std::chrono::seconds kRepeatWindow{60};

// Padded to four digits to match the first four characters of a stored day, so 987 gives "0987".
// The range check also keeps the text within the buffer.
std::string yearPrefix(std::int64_t year) {
  if (year < 0 || year > 9999) return "-";  // no day begins so
  char text[8];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(year));
  return text;
}

StaffUser staffOrRefuse(ControlPlane& controlPlane, const std::string& userId) {
  std::optional<StaffUser> user = controlPlane.user(userId);
  if (!user) throw WorkforceRefused(kWorkforceStaffNotHere);
  return std::move(*user);
}

// `where` is joined to the SQL as it stands, so callers pass fixed text and leave the user id to
// the bound parameter. An empty `userId` binds nothing, and the clause must then hold no `?`.
std::vector<LeaveRequest> readLeave(EngineDatabase& db, const std::string& where, const std::string& userId) {
  Statement s = db.prepare(LeaveRequest::table().select() + where);
  if (!userId.empty()) s.bind(1, userId);
  std::vector<LeaveRequest> out = rows::readAll<LeaveRequest>(s);
  s.reset();
  return out;
}

}  // namespace

// The database, event store and control plane are held by reference and the blob store by pointer,
// so all of them must outlive the service. `blobs` may be null.
WorkforceService::WorkforceService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                   UlidGenerator ids, Now correctedNow, std::string deviceId, BlobStore* blobs,
                                   int utcOffsetMinutes)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      blobs_(blobs),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Leave ---

EventEnvelope WorkforceService::requestLeave(const Actor& actor, const std::string& kind, const std::string& firstDay,
                                             const std::string& lastDay, const std::string& reason) {
  // The leave is always for the actor: `user_id` and `requested_by` in the event are the same
  // person.
  const StaffUser user = staffOrRefuse(controlPlane_, actor.userId);
  if (std::none_of(leaveKinds.begin(), leaveKinds.end(), [&](const LeaveKind& k) { return kind == k.key; })) {
    throw WorkforceRefused("Choose the kind of leave.", {{"kind", "Choose one."}});
  }
  // The strict reading refuses a day of the right form that is no date, so
  // the count never meets one.
  if (!parseDay(firstDay) || !parseDay(lastDay) || lastDay < firstDay) {
    throw WorkforceRefused("Give the first and last days, the last not before the first.",
                           {{"dates", "Check the days."}});
  }
  const std::int64_t workingDays = AttendanceRules::workingDays(firstDay, lastDay);
  if (workingDays == 0) throw WorkforceRefused("Those days are all weekend days. Leave counts working days.");
  // Pending and approved requests both block a new one. The oldest comes first, so the message
  // names the earliest request that overlaps.
  for (const LeaveRequest& other :
       readLeave(db_, " WHERE user_id = ? AND withdrawn = 0 ORDER BY requested_at, leave_id", user.userId)) {
    // An undecided request has no decision, which compares unequal to "refused", so it stays in
    // the overlap check.
    if (other.decision == "refused") continue;
    // Both ranges include their end days, so 3 to 5 June and 5 to 7 June overlap on the 5th. Days
    // compare as text, which is date order for YYYY-MM-DD.
    if (other.firstDay <= lastDay && other.lastDay >= firstDay) {
      throw WorkforceRefused("You have already asked for leave from " + other.firstDay + " to " + other.lastDay +
                             ". Withdraw it first to change it.");
    }
  }
  if (kind == "annual") {
    // The whole request is weighed against the year of its first day, as balance() sums it: 29
    // December 2025 to 2 January 2026 counts only towards 2025.
    const LeaveBalance b = balance(user.userId, std::stoll(firstDay.substr(0, 4)));
    // Pending days are held back too, so several undecided requests cannot together pass the
    // entitlement. With 20 entitled, 12 taken and 5 pending, 3 are left and a request for 4 is
    // refused.
    const std::int64_t left = b.entitled - b.taken - b.pending;
    if (workingDays > left) {
      throw WorkforceRefused("That is " + std::to_string(workingDays) + " working days; " + std::to_string(left) +
                                 " of this year's annual leave are left.",
                             {{"dates", "Too many days."}});
    }
  }
  const std::string trimmed = trimWhiteSpace(reason);
  const std::string leaveId = ids_.next();
  return appendLeave(actor, "staff.leave_requested", leaveId,
                     {{"leave_id", leaveId},
                      {"user_id", user.userId},
                      {"kind", kind},
                      {"first_day", firstDay},
                      {"last_day", lastDay},
                      {"working_days", workingDays},
                      {"reason", trimmed.empty() ? Json(nullptr) : Json(leadingCodePoints(trimmed, kReasonMost))},
                      {"requested_by", user.userId}});
}

// The entitlement is the largest among the person's roles, not their sum: roles of 20 and 25 days
// give 25. An unknown person, or roles without an entitlement row, leave it at 0, while taken and
// pending days are still summed.
LeaveBalance WorkforceService::balance(const std::string& userId, std::int64_t year) {
  LeaveBalance b;
  if (const std::optional<StaffUser> user = controlPlane_.user(userId)) {
    for (const std::string& roleId : controlPlane_.roleIdsOf(*user)) {
      if (auto row = rows::find<LeaveEntitlement>(db_, roleId)) b.entitled = std::max(b.entitled, row->days);
    }
  }
  // Each request's days are bounded where they are folded, so the sums fit.
  Statement s = db_.prepare(
      "SELECT COALESCE(SUM(CASE WHEN decision = 'approved' THEN working_days END), 0), "
      "COALESCE(SUM(CASE WHEN decision IS NULL THEN working_days END), 0) FROM leave_requests "
      "WHERE user_id = ? AND kind = 'annual' AND withdrawn = 0 AND substr(first_day, 1, 4) = ?");
  // A refused request falls in neither CASE and so costs nothing. A SUM with no matching row is
  // NULL, which COALESCE turns into 0.
  s.bindAll(userId, yearPrefix(year));
  // An aggregate without GROUP BY always yields one row, so there is no empty result to handle.
  s.step();
  b.taken = s.int64(0);
  b.pending = s.int64(1);
  s.reset();
  return b;
}

EventEnvelope WorkforceService::decideLeave(const std::string& leaveId, const Actor& actor, bool approve) {
  // The system actor skips the staff lookup and the grant check, but not the checks on the request
  // below.
  if (actor != Actor::system()) {
    const StaffUser user = staffOrRefuse(controlPlane_, actor.userId);
    // The module's "staff.*" grants it too, as the screens offer it.
    if (!rolesGrant(controlPlane_, user, kManageKey)) {
      throw WorkforceRefused(user.name + " cannot decide leave (" + kManageKey + ").");
    }
  }
  const std::optional<LeaveRequest> row = request(leaveId);
  if (!row) throw WorkforceRefused(kLeaveNotHere);
  if (row->userId == actor.userId) throw WorkforceRefused("Nobody decides their own leave.");
  if (row->withdrawn) throw WorkforceRefused("The request was withdrawn.");
  // This sees only a decision already folded into the row here. Decisions made elsewhere can still
  // arrive later, and `leave_decisions` keeps each of them.
  if (row->decision) throw WorkforceRefused("The request is already " + *row->decision + ".");
  return appendLeave(actor, "staff.leave_decided", leaveId,
                     {{"leave_id", leaveId},
                      {"decision", approve ? "approved" : "refused"},
                      {"note", nullptr},
                      {"decided_by", actor.userId}});
}

// The decision is not looked at, so approved leave can be withdrawn as well; balance() then stops
// counting its days once the row is marked withdrawn.
EventEnvelope WorkforceService::withdrawLeave(const std::string& leaveId, const Actor& actor) {
  const std::optional<LeaveRequest> row = request(leaveId);
  if (!row) throw WorkforceRefused(kLeaveNotHere);
  if (row->userId != actor.userId) throw WorkforceRefused("Only the person who asked for it can withdraw it.");
  if (row->withdrawn) throw WorkforceRefused("It is already withdrawn.");
  return appendLeave(actor, "staff.leave_withdrawn", leaveId,
                     {{"leave_id", leaveId}, {"reason", nullptr}, {"withdrawn_by", actor.userId}});
}

// The test on `user_id` leaves out placeholders, whose request has not arrived. `leave_id` settles
// the order of requests made at the same time.
std::vector<LeaveRequest> WorkforceService::waitingLeave() {
  return readLeave(db_, " WHERE decision IS NULL AND withdrawn = 0 AND user_id <> '' ORDER BY requested_at, leave_id",
                   "");
}

std::vector<LeaveRequest> WorkforceService::leaveOf(const std::string& userId) {
  // An empty id would also leave the `?` unbound in readLeave().
  if (userId.empty()) return {};  // only placeholders have no person
  return readLeave(db_, " WHERE user_id = ? ORDER BY requested_at DESC, leave_id DESC", userId);
}

std::optional<LeaveRequest> WorkforceService::request(const std::string& leaveId) {
  std::optional<LeaveRequest> row = rows::find<LeaveRequest>(db_, leaveId);
  // Callers then refuse a placeholder as not on this machine, instead of judging a request whose
  // person and days are still blank.
  if (row && row->userId.empty()) return std::nullopt;
  return row;
}

EventEnvelope WorkforceService::appendLeave(const Actor& actor, const std::string& type, const std::string& leaveId,
                                            Json payload) {
  return appendSingle(events_, actor, type, "leave", leaveId, std::move(payload));
}

// --- Attendance ---

ScanResult WorkforceService::scan(const std::string& code, std::optional<std::span<const std::uint8_t>> photo) {
  if (!isAttendancePoint()) {
    throw WorkforceRefused(
        "This machine is not an attendance point. The portal names them under Attendance, Shifts & points.");
  }
  // Badges are stored only as hashes, so the scanned code is hashed in the same way and looked up
  // by that. The event below carries the hash too, never the code.
  const std::string hash = hashOf(code);
  // The table is keyed by person, so nothing stops two rows from sharing a hash; the ordering
  // makes the choice between them a fixed one.
  Statement badge = db_.prepare("SELECT user_id FROM staff_badges WHERE code_sha256 = ? ORDER BY user_id LIMIT 1");
  badge.bind(1, hash);
  const std::optional<std::string> ownerId = badge.step() ? std::optional(badge.text(0)) : std::nullopt;
  badge.reset();
  if (!ownerId) throw WorkforceRefused("That badge is not known here. It may be an old one; ask for a new badge.");
  const std::optional<StaffUser> owner = controlPlane_.user(*ownerId);
  if (!owner || owner->status != "active") throw WorkforceRefused("That badge belongs to someone no longer on the staff.");

  // Read once, so that the repeat check, the day's window and the event all use the same instant.
  const Instant now = now_();
  // The owner's latest scan that reads as a time, walked down the owner's index.
  std::optional<Instant> latest;
  Statement recent =
      db_.prepare("SELECT scanned_at FROM attendance_scans WHERE user_id = ? ORDER BY scanned_at DESC");
  recent.bind(1, owner->userId);
  // Stops at the first row that parses; an unreadable time is passed over and the next older one
  // tried.
  while (!latest && recent.step()) {
    try {
      latest = parseTime(recent.text(0));
    } catch (const FormatError&) {
    }
  }
  recent.reset();
  // Truncated toward zero, so a latest scan in the future is a repeat too.
  if (latest && std::chrono::duration_cast<std::chrono::seconds>(now - *latest) < kRepeatWindow) {
    // A repeat appends no event and stores no photograph. A scan 59 seconds after the latest is a
    // repeat; at 60 seconds it is a new one.
    return {owner->name, false, *latest, true};
  }

  // Today's window in UTC, read on the same index.
  const std::chrono::minutes offset{utcOffsetMinutes_};
  // The offset is added to find the local day and taken off again to get its UTC bounds. With 60
  // minutes, 23:30Z on 4 March is 00:30 on the 5th, and the window runs from 23:00Z on the 4th up
  // to 23:00Z on the 5th.
  const auto dayStart = std::chrono::floor<std::chrono::days>(now + offset);
  Statement today = db_.prepare(
      "SELECT 1 FROM attendance_scans WHERE user_id = ? AND scanned_at >= ? AND scanned_at < ? LIMIT 1");
  today.bindAll(owner->userId, formatTime(Instant(dayStart) - offset),
                formatTime(Instant(dayStart + std::chrono::days{1}) - offset));
  // Asked before the append, so the scan being made cannot count as an earlier one of the day.
  const bool firstToday = !today.step();
  today.reset();

  std::optional<std::string> photoSha;
  // Stored before the event is appended, so the event never names a photograph that has yet to be
  // put. Without a photograph or a blob store the hash is null.
  if (photo && !photo->empty() && blobs_ != nullptr) photoSha = blobs_->put(*photo, "image/jpeg").sha256;
  const std::string scanId = ids_.next();
  // The event is recorded in the badge owner's name, whoever is using the machine.
  appendSingle(events_, Actor{owner->userId, "Staff"}, "attendance.scanned", "attendance", scanId,
               {{"scan_id", scanId},
                {"user_id", owner->userId},
                {"code_sha256", hash},
                {"scanned_at", iso(now)},
                {"photo_sha256", photoSha ? Json(*photoSha) : Json(nullptr)},
                {"point_device_id", deviceId_}},
               std::nullopt, std::nullopt, photoSha ? std::vector<std::string>{*photoSha} : std::vector<std::string>{});
  // The answer keeps the full instant, while the event holds it cut to the whole second by iso().
  return {owner->name, firstToday, now, false};
}

// Reads more than the date itself, because a shift may cross midnight, and drops the other dates'
// results only after the pairing. A date that does not parse throws before anything is read.
AttendanceDay WorkforceService::day(const std::string& date) {
  const std::optional<std::chrono::sys_days> parsed = parseDay(date);
  if (!parsed) throw FormatError("A roster date must be written YYYY-MM-DD.", date);
  std::map<std::string, ShiftTimes> times;
  // Inactive shifts are included, so a roster row that names one still finds its times. Both times
  // are strings, so swapping them would still compile; the end is given first.
  for (auto& [code, shift] : shifts()) times.emplace(code, ShiftTimes{shift.ends, shift.starts});

  // The day before's roster too, so last night's shift takes its clock-out
  // this morning; its rows are not this date's and are dropped below.
  std::vector<RosteredShift> assignments;
  Statement roster =
      db_.prepare("SELECT date, shift_code, user_id FROM roster_assignments WHERE date = ? OR date = ?");
  roster.bindAll(date, formatDay(*parsed - std::chrono::days(1)));
  while (roster.step()) assignments.push_back({roster.text(0), roster.text(1), roster.text(2)});
  roster.reset();

  // The day before to the day after, on the scans' time index: a night
  // shift's and an early start's scans fall outside the date's own hours.
  std::map<std::string, std::vector<Instant>> scans;
  Statement read = db_.prepare(
      "SELECT user_id, scanned_at FROM attendance_scans WHERE scanned_at >= ? AND scanned_at < ? AND user_id <> ''");
  // For 2025-03-05 this reads from 00:00Z on the 4th up to, but not including, 00:00Z on the 7th.
  read.bindAll(iso(Instant(*parsed - std::chrono::days(1))), iso(Instant(*parsed + std::chrono::days(2))));
  while (read.step()) {
    try {
      scans[read.text(0)].push_back(parseTime(read.text(1)));
    } catch (const FormatError&) {
      // A time that does not read is no scan of any day.
    }
  }
  read.reset();

  std::map<std::string, std::set<std::string>> leave;
  Statement away = db_.prepare(
      "SELECT user_id FROM leave_requests WHERE decision = 'approved' AND withdrawn = 0 AND first_day <= ?1 AND "
      "last_day >= ?1");
  // `?1` stands twice in the clause, so one bind serves both ends of the range.
  away.bind(1, date);
  while (away.step()) leave[away.text(0)].insert(date);
  away.reset();

  AttendanceDay view = AttendanceRules::derive(leave, std::move(assignments), std::move(scans), times, now_());
  // These filters must follow derive(): without last night's shift in the pairing, its clock-out
  // this morning would be left as a scan no shift took.
  std::erase_if(view.shifts, [&](const ShiftAttendance& s) { return s.date != date; });
  std::erase_if(view.unrostered, [&](const UnrosteredDay& d) { return d.date != date; });
  std::erase_if(view.unreadable, [&](const RosteredShift& s) { return s.date != date; });
  return view;
}

std::map<std::string, Shift> WorkforceService::shifts() {
  std::map<std::string, Shift> out;
  Statement s = db_.prepare(Shift::table().select());
  for (Shift& shift : rows::readAll<Shift>(s)) out.insert_or_assign(shift.code, std::move(shift));
  s.reset();
  return out;
}

std::map<std::string, std::string> WorkforceService::staffNames() { return controlPlane_.namesByUserId(); }

// Looked up on each call, so a change to the points counts from the next scan.
bool WorkforceService::isAttendancePoint() { return rows::find<AttendancePoint>(db_, deviceId_).has_value(); }

// Trimming and upper-casing make " ab12 " and "AB12" the same badge. The stored hashes must be
// made by the same steps, or no scan finds its owner.
std::string WorkforceService::hashOf(const std::string& code) { return sha256Hex(upperCase(trimWhiteSpace(code))); }

std::string WorkforceService::localDay(Instant at) const { return localDayOf(at, utcOffsetMinutes_); }

// The fraction is cut, not rounded: 08:00:05.900 becomes 08:00:05.000Z. The fixed width lets the
// stored times be compared as text in SQL.
std::string WorkforceService::iso(Instant at) { return formatTime(at).substr(0, 19) + ".000Z"; }

}  // namespace morvanta::workforce
