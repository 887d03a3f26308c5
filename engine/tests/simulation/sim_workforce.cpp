// The workforce: the portal names the staff with their entitlements, badges
// and attendance points; anyone asks for leave on any device, two managers
// may decide one request while apart, the requester withdraws it, and badges
// are scanned at the points. Some writes are refused (overlaps, too many
// annual days, one's own request, a badge of someone who left).
#include <chrono>
#include <cstdio>
#include <string>

#include "sim_sources.h"
#include "visits/local_day.h"

namespace morvanta::sim {
namespace {

// Plays leave requests and badge scans, along with the portal events that supply the people, roles
// and entitlements behind them. A request stored by askLeave becomes a row that decideLeave and
// withdrawLeave can pick, each seeing only what its own device has received. The sources have no
// weight, so World::step gives each one turn per append step, and a turn passed by returning false
// is not counted as refused. Badge codes, names and the manager role are all derived from the user
// ids.
const std::vector<std::string> kLeaveStaff = {"USR-WF-ADA", "USR-WF-BAYO", "USR-WF-CHI", "USR-WF-MGR1", "USR-WF-MGR2"};
// USR-WF-ADA holds the nurse role in workforceStaff, so about one decision in three comes from
// someone who is not a manager.
const std::vector<std::string> kLeaveDeciders = {"USR-WF-MGR1", "USR-WF-MGR2", "USR-WF-ADA"};
const std::vector<std::string> kLeaveKinds = {"annual", "annual", "sick", "study", "unpaid", "holiday"};
const std::vector<std::string> kPoints = {"DEV-A", "DEV-C", "DEV-D"};

Actor staffActor(const std::string& userId) { return Actor{userId, "Staff"}; }

// Drops the seven characters of "USR-WF-", so USR-WF-ADA gives BADGE-ADA. workforceStaff publishes
// the hash of this same code, which is what lets a scan match.
std::string badgeOf(const std::string& userId) { return "BADGE-" + userId.substr(7); }

// A day of March or April 2026, now and then one that is no date.
std::string leaveDay(Rng& rng) {
  if (rng.percent(2)) return "2026-02-30";
  // Covers 31 days of March and 30 of April: 31 gives 2026-03-31, 32 gives 2026-04-01 and 61 gives
  // 2026-04-30.
  const std::int64_t d = rng.between(1, 61);
  char text[16];
  std::snprintf(text, sizeof text, "2026-%02d-%02d", d <= 31 ? 3 : 4, static_cast<int>(d <= 31 ? d : d - 31));
  return text;
}

bool askLeave(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::string first = leaveDay(rng);
  std::string last = first;
  // The impossible date must skip this step, because parseDay's result is dereferenced unchecked;
  // it then serves as both first and last day. Other leave ends up to nine days later, so
  // 2026-04-30 can run to 2026-05-09.
  if (rng.percent(70) && first != "2026-02-30") {
    last = formatDay(*parseDay(first) + std::chrono::days{rng.between(0, 9)});
  }
  return attempt(world, [&] {
    return device.workforce().requestLeave(staffActor(rng.pick(kLeaveStaff)), rng.pick(kLeaveKinds), first, last,
                                           rng.percent(50) ? " Family " : "");
  });
}

bool decideLeave(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(50)) return false;
  // A decision made on a device out of reach is not in this table yet, so the request still counts
  // as waiting and can be decided a second time.
  const std::vector<std::string> waiting = idsWhere(
      device, "SELECT leave_id FROM leave_requests WHERE user_id <> '' AND decision IS NULL AND withdrawn = 0 "
              "ORDER BY leave_id");
  if (waiting.empty()) return false;
  const std::string id = rng.pick(waiting);
  const bool approve = rng.percent(70);
  return attempt(world, [&] { return device.workforce().decideLeave(id, staffActor(rng.pick(kLeaveDeciders)), approve); });
}

bool withdrawLeave(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(15)) return false;
  const std::vector<std::string> open =
      idsWhere(device, "SELECT leave_id FROM leave_requests WHERE user_id <> '' AND withdrawn = 0 ORDER BY leave_id");
  if (open.empty()) return false;
  const std::string id = rng.pick(open);
  const std::optional<LeaveRequest> row = rows::find<LeaveRequest>(device.db(), id);
  // Mostly the requester, now and then someone else.
  const std::string by = rng.percent(85) ? row->userId : rng.pick(kLeaveStaff);
  return attempt(world, [&] { return device.workforce().withdrawLeave(id, staffActor(by)); });
}

bool scanBadge(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  const std::string code = rng.percent(90) ? badgeOf(rng.pick(kLeaveStaff)) : "BADGE-UNKNOWN";
  try {
    const ScanResult r = device.workforce().scan(rng.percent(50) ? code : " " + code + " ", std::nullopt);
    // Leaves before the lookup below, which would otherwise find an earlier scan and report it
    // again.
    if (r.duplicate) return false;
  } catch (const Refused&) {
    return false;
  }
  // The scan just written: this device's newest event.
  const std::vector<std::string> latest = idsWhere(
      device, "SELECT aggregate_id FROM events WHERE device_id = ? AND event_type = 'attendance.scanned' "
              "ORDER BY device_seq DESC LIMIT 1",
      device.id());
  world.appended(device.events().byAggregate("attendance", latest.front()));
  return true;
}

// --- The portal ---

void workforceStaff(World& world, Rng& rng) {
  world.portal("role.upserted", "role", "ROLE-WF-NURSE",
               {{"role_id", "ROLE-WF-NURSE"}, {"name", "Nurse"}, {"permissions", Json::array({"wards.*"})},
                {"is_system", false}});
  world.portal("role.upserted", "role", "ROLE-WF-MGR",
               {{"role_id", "ROLE-WF-MGR"}, {"name", "Manager"},
                {"permissions", Json::array({rng.percent(50) ? "staff.roster.manage" : "staff.*"})},
                {"is_system", false}});
  // When workforceChange runs this again each status is redrawn, so a disabled member can become
  // active and the other way round.
  for (const std::string& userId : kLeaveStaff) {
    const bool manager = userId.find("MGR") != std::string::npos;
    world.portal("staff.user_upserted", "staff", userId,
                 {{"user_id", userId}, {"name", "Member " + userId.substr(7)}, {"email", userId + "@sim.example"},
                  {"status", rng.percent(95) ? "active" : "disabled"}, {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({manager ? "ROLE-WF-MGR" : "ROLE-WF-NURSE"})}});
    world.portal("staff.badge_issued", "staff", userId,
                 {{"user_id", userId}, {"badge_id", "BD-" + userId}, {"code_sha256", WorkforceService::hashOf(badgeOf(userId))}});
  }
}

void workforceCatalogue(World& world, Rng& rng) {
  world.portal("catalog.leave_entitlements_set", "catalog", "leave_entitlements",
               {{"entitlements", Json::array({{{"role_id", "ROLE-WF-NURSE"}, {"days", rng.percent(80) ? 20 : 8}},
                                              {{"role_id", "ROLE-WF-MGR"}, {"days", 25}}})}});
  world.portal("catalog.attendance_points_set", "catalog", "attendance_points", {{"device_ids", kPoints}});
}

// From a stream of its own, leaving the set-up stream to the sources after it.
void workforceSetUp(World& world, Rng&) {
  // The fixed seed gives every world the same first staff and catalogue, whatever its own seed.
  Rng own(0x57AFF);
  workforceStaff(world, own);
  workforceCatalogue(world, own);
}

void workforceChange(World& world, Rng& rng) {
  if (!rng.percent(5)) return;
  if (rng.percent(50)) {
    workforceStaff(world, rng);
  } else {
    workforceCatalogue(world, rng);
  }
}

}  // namespace

// Empty needs let every device run these. Each stream comes from the step's salt and the source's
// name, so renaming a row changes what it writes.
std::vector<EventSource> workforceSources() {
  return {
      {"leave asked for", 0, {}, askLeave},
      {"leave decided", 0, {}, decideLeave},
      {"leave withdrawn", 0, {}, withdrawLeave},
      {"badge scanned", 0, {}, scanBadge},
  };
}

std::vector<PortalSource> workforcePortalSources() { return {{"workforce", 0, workforceChange, workforceSetUp}}; }

}  // namespace morvanta::sim
