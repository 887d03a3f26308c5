#pragma once

// The staff module's one way into the engine, for the staff screen, the
// attendance point kiosk and the sign-in screen. It holds nothing but the
// host: every call finds the workforce service at the moment it is made, so
// it works across the database closing and opening again. Leave is asked,
// decided and withdrawn as the signed-in staff member; a badge scan acts
// for the badge's owner.
#include <QObject>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "widgets/department_outcome.h"
#include "workforce/workforce_service.h"

namespace morvanta::inline staff {

using StaffError = DepartmentError;
template <class T>
using StaffOutcome = DepartmentOutcome<T>;

// The workforce's refusals and a state error become the error; anything
// else passes on.
template <class F>
auto runStaff(F&& call) {
  return runDepartment<WorkforceRefused>(std::forward<F>(call));
}

class EngineStaffModel : public QObject {
  Q_OBJECT
 public:
  explicit EngineStaffModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineStaffModel() override;
  EngineStaffModel(const EngineStaffModel&) = delete;
  EngineStaffModel& operator=(const EngineStaffModel&) = delete;

  // --- As the signed-in member: the database is asked first, then who ---
  EventEnvelope requestLeave(const std::string& firstDay, const std::string& kind, const std::string& lastDay,
                             const std::string& reason);
  EventEnvelope decideLeave(const std::string& leaveId, bool approve);
  EventEnvelope withdrawLeave(const std::string& leaveId);
  // Nobody signed in has none, whether or not the database is open.
  std::vector<LeaveRequest> myLeave();
  // Nobody signed in is asked as no one, and holds nothing.
  LeaveBalance myBalance(std::int64_t year);

  // --- Whoever is signed in ---
  // Empty, or false, while the database is closed.
  std::vector<LeaveRequest> waitingLeave();
  std::map<std::string, Shift> shifts();
  std::map<std::string, std::string> names();
  bool isAttendancePoint();
  // Refused while the database is closed.
  AttendanceDay day(const std::string& date);
  ScanResult scan(const std::string& code, std::optional<std::span<const std::uint8_t>> photo);

 signals:
  void changed();

 private:
  WorkforceService* service() const { return host_.services().workforce.get(); }
  WorkforceService& openWorkforce() const { return openService<WorkforceRefused>(service()); }
  template <class F>
  auto act(F&& call) {
    WorkforceService& s = openWorkforce();
    const Actor who = signedInActor<WorkforceRefused>(host_);
    return writeAndRefresh(host_, s, who, std::forward<F>(call));
  }

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::staff
