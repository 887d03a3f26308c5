/*
 * Passes the staff screens' calls to the workforce service, which is looked up afresh on each
 * call. Leave changes go through act(), which needs an open database and a signed-in member.
 * Simple reads fall back to an empty result when the service is null, while day() and scan()
 * refuse.
 */
#include "features/staff/engine_staff_model.h"

namespace morvanta::inline staff {

EngineStaffModel::EngineStaffModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineStaffModel::~EngineStaffModel() = default;

// --- As the signed-in member ---

EventEnvelope EngineStaffModel::requestLeave(const std::string& firstDay, const std::string& kind,
                                             const std::string& lastDay, const std::string& reason) {
  // The service takes the kind before the days, unlike this method. All four are strings, so the
  // compiler would not notice a swap.
  return act([&](WorkforceService& s, const Actor& a) { return s.requestLeave(a, kind, firstDay, lastDay, reason); });
}

EventEnvelope EngineStaffModel::decideLeave(const std::string& leaveId, bool approve) {
  return act([&](WorkforceService& s, const Actor& a) { return s.decideLeave(leaveId, a, approve); });
}

EventEnvelope EngineStaffModel::withdrawLeave(const std::string& leaveId) {
  return act([&](WorkforceService& s, const Actor& a) { return s.withdrawLeave(leaveId, a); });
}

std::vector<LeaveRequest> EngineStaffModel::myLeave() {
  // The session is checked first, so a closed database is refused only when somebody is signed in.
  const std::optional<Session> session = host_.session();
  if (!session) return {};
  return openWorkforce().leaveOf(session->userId());
}

LeaveBalance EngineStaffModel::myBalance(std::int64_t year) {
  // Here the service comes first, so a closed database is refused even when nobody is signed in.
  WorkforceService& s = openWorkforce();
  const std::optional<Session> session = host_.session();
  return s.balance(session ? session->userId() : std::string(), year);
}

// --- Whoever is signed in ---

std::vector<LeaveRequest> EngineStaffModel::waitingLeave() {
  return service() ? service()->waitingLeave() : std::vector<LeaveRequest>{};
}

std::map<std::string, Shift> EngineStaffModel::shifts() {
  return service() ? service()->shifts() : std::map<std::string, Shift>{};
}

std::map<std::string, std::string> EngineStaffModel::names() {
  return service() ? service()->staffNames() : std::map<std::string, std::string>{};
}

bool EngineStaffModel::isAttendancePoint() { return service() && service()->isAttendancePoint(); }

AttendanceDay EngineStaffModel::day(const std::string& date) { return openWorkforce().day(date); }

ScanResult EngineStaffModel::scan(const std::string& code, std::optional<std::span<const std::uint8_t>> photo) {
  ScanResult result = openWorkforce().scan(code, photo);
  // A scan has no signed-in actor and does not pass through act(), so the sync state is refreshed
  // here. A refused scan throws before this line and skips it.
  host_.refreshSyncState();
  return result;
}

}  // namespace morvanta::staff
