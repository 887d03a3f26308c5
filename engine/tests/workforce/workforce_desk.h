/*
 * Builds a complete workforce service over a test engine and fills it with a small cast of staff.
 * Set-up data enters as portal events through the money kit, while leave is requested through the
 * service itself, so tests exercise both ways in. Time stands where a test puts it, because the
 * service reads the engine's clock through a callback. The refusal helper and the event count
 * together let a test show that a refused call wrote nothing.
 */
#pragma once

// A workforce desk on one machine: the money kit's device with a blob store
// and the workforce service, its roles, staff, entitlements, badges and
// attendance points fed as the portal's events.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "money_kit.h"
#include "refusals.h"
#include "sync/blob_store.h"
#include "workforce/workforce_service.h"

namespace morvanta::test {

inline const Actor kNurse{"U-ADA", "NURSE"};
inline const Actor kManager{"U-MGR", "MANAGER"};
inline const Actor kAdmin{"U-ADMIN", "ADMIN"};
inline const Actor kRecorder{"U-REC", "RECORDER"};
inline const std::string kAdaCode = "ada-badge-7";

inline std::string refused(const std::function<void()>& f) { return refusalOf<WorkforceRefused>(f); }

struct WorkforceDesk {
  // The callback and the blob pointer refer to this very object, so a desk must stay where it was
  // built. Without blobs the service is given a null pointer.
  explicit WorkforceDesk(const std::string& deviceId = "DEV-GATE", bool withBlobs = true)
      : id(deviceId), m(id), service(*m.db, *m.store, m.controlPlane, UlidGenerator(),
                                     [this] { return m.clock.correctedNow(); }, id, withBlobs ? &blobs : nullptr) {
    m.role("NURSE", {"clinical.note.write"});
    m.role("SENIOR", {});
    // Manager holds the exact key and Admin the wildcard over the same module, so tests can try
    // both. Recorder holds neither of them for rosters.
    m.role("MANAGER", {"staff.roster.manage"});
    m.role("ADMIN", {"staff.*"});
    m.role("RECORDER", {"staff.attendance.record"});
    m.staff(kNurse.userId, "Ada Eze", {"NURSE"});
    m.staff(kManager.userId, "Musa Bello", {"MANAGER"});
    m.staff(kAdmin.userId, "Grace Obi", {"ADMIN"});
    m.staff(kRecorder.userId, "Kemi Ade", {"RECORDER"});
    m.staff("U-OFF", "Tunde Lawal", {"NURSE"}, "disabled");
    // Admin and Recorder are left out, so their annual balance is nothing.
    entitlements({{"NURSE", 20}, {"MANAGER", 25}});
    points({deviceId});
    badge(kNurse.userId, "B-1", kAdaCode);
    badge("U-OFF", "B-2", "off-badge");
    at("2026-03-04T08:00:00.000Z");
  }

  void entitlements(const std::vector<std::pair<std::string, std::int64_t>>& days) {
    Json list = Json::array();
    for (const auto& [role, n] : days) list.push_back({{"role_id", role}, {"days", n}});
    m.fromPortal("catalog.leave_entitlements_set", "entitlements", {{"entitlements", list}});
  }
  void points(const std::vector<std::string>& deviceIds) {
    m.fromPortal("catalog.attendance_points_set", "points", {{"device_ids", deviceIds}});
  }
  // Only the hash of the code goes into the event.
  void badge(const std::string& userId, const std::string& badgeId, const std::string& code) {
    m.fromPortal("staff.badge_issued", userId,
                 {{"user_id", userId}, {"badge_id", badgeId}, {"code_sha256", WorkforceService::hashOf(code)}});
  }
  void at(const std::string& time) { m.clock.set(parseTime(time)); }

  // Returns the new request's id; a refusal passes through as the exception.
  std::string ask(const std::string& kind, const std::string& first, const std::string& last,
                  const Actor& actor = kNurse) {
    return service.requestLeave(actor, kind, first, last, "").payload()["leave_id"].get<std::string>();
  }
  std::int64_t eventCount() { return m.scalar("SELECT COUNT(*) FROM events"); }
  std::int64_t scanCount() { return m.scalar("SELECT COUNT(*) FROM attendance_scans"); }

  // Members are built in this order, and each uses those above it: the service needs the engine
  // and the blob store, so it stays last.
  std::string id;
  MoneyEngine m;
  DirectoryBlobFiles files{m.dir / "blobs"};
  BlobStore blobs{*m.db, files, m.clock};
  WorkforceService service;
};

}  // namespace morvanta::test
