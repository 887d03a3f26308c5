#pragma once

// The workforce's engine service: leave requests, their decisions and
// withdrawals with the annual balance they are weighed against, and the
// badge scans of an attendance point. It reads the workforce tables and
// appends events; the workforce projector folds them, so a request or scan
// made elsewhere counts here once it has arrived.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "workforce/attendance_rules.h"
#include "workforce/workforce_rows.h"

namespace morvanta::inline sync {
class BlobStore;
}  // namespace morvanta::sync

namespace morvanta::inline workforce {

class WorkforceRefused : public Refused {
 public:
  explicit WorkforceRefused(const std::string& message, std::map<std::string, std::string> fields = {})
      : Refused(message, std::move(fields)) {}
};

struct LeaveKind {
  const char* key;
  const char* label;
};

// In the order the kind chooser offers them; only "annual" is limited.
inline constexpr std::array<LeaveKind, 6> leaveKinds = {{{"annual", "Annual"},
                                                         {"sick", "Sick"},
                                                         {"maternity", "Maternity"},
                                                         {"compassionate", "Compassionate"},
                                                         {"study", "Study"},
                                                         {"unpaid", "Unpaid"}}};

// A person's annual leave in one year, in working days.
struct LeaveBalance {
  std::int64_t entitled = 0;
  std::int64_t taken = 0;
  std::int64_t pending = 0;
  bool operator==(const LeaveBalance&) const = default;
};

struct ScanResult {
  std::string staffName;
  bool firstToday = false;
  Instant scanTime;  // for a repeat, the scan it repeats
  bool duplicate = false;
  bool operator==(const ScanResult&) const = default;
};

class WorkforceService {
 public:
  using Now = std::function<Instant()>;

  static constexpr const char* kManageKey = "staff.roster.manage";

  // Without a blob store scans keep no photographs.
  WorkforceService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, UlidGenerator ids,
                   Now correctedNow, std::string deviceId, BlobStore* blobs, int utcOffsetMinutes = 60);

  // --- Leave ---

  EventEnvelope requestLeave(const Actor& actor, const std::string& kind, const std::string& firstDay,
                             const std::string& lastDay, const std::string& reason);
  LeaveBalance balance(const std::string& userId, std::int64_t year);
  EventEnvelope decideLeave(const std::string& leaveId, const Actor& actor, bool approve);
  EventEnvelope withdrawLeave(const std::string& leaveId, const Actor& actor);
  // Undecided and not withdrawn, oldest request first.
  std::vector<LeaveRequest> waitingLeave();
  // Every request of the person, newest first.
  std::vector<LeaveRequest> leaveOf(const std::string& userId);

  // --- Attendance ---

  // The badge owner's scan at this point, or the earlier one it repeats.
  ScanResult scan(const std::string& code, std::optional<std::span<const std::uint8_t>> photo);
  bool isAttendancePoint();
  // The date's attendance ("YYYY-MM-DD", a workforce day): every rostered
  // shift with its clock-in and clock-out, and the date's scans no shift
  // took. A shift time that does not read raises FormatError.
  AttendanceDay day(const std::string& date);
  // Every shift row by code, active or not; of two rows with one code the
  // later read wins.
  std::map<std::string, Shift> shifts();
  // Every staff user on the device, by id.
  std::map<std::string, std::string> staffNames();
  // The code trimmed and upper-cased, its UTF-8 SHA-256 in lower hex.
  static std::string hashOf(const std::string& code);
  // The workforce's day of the instant, "YYYY-MM-DD".
  std::string localDay(Instant at) const;
  // UTC to the whole second, then ".000Z".
  static std::string iso(Instant at);

 private:
  // The request as it stands here; a placeholder is none.
  std::optional<LeaveRequest> request(const std::string& leaveId);
  EventEnvelope appendLeave(const Actor& actor, const std::string& type, const std::string& leaveId, Json payload);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  BlobStore* blobs_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::workforce
