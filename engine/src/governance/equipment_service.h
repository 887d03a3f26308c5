#pragma once

// The engine service of the equipment register: every item with its state
// and next due days, what falls due within two weeks, and recording a
// service, a breakdown (filed as an incident in the same append) and a
// restoration. The register itself comes from the facility's portal.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "governance/equipment_rows.h"
#include "governance/incident_service.h"
#include "ids/ulid.h"

namespace morvanta::inline ledger {
class Ledger;
}  // namespace morvanta::ledger

namespace morvanta::inline governance {

class EquipmentRefused : public Refused {
 public:
  explicit EquipmentRefused(const std::string& message, std::map<std::string, std::string> fields = {})
      : Refused(message, std::move(fields)) {}
};

// One item of the register with what follows from its history.
struct EquipmentEntry {
  EquipmentItem item;
  std::optional<EquipmentBreakdown> openBreakdown;  // the earliest not restored
  std::optional<std::string> nextMaintenanceOn;
  std::optional<std::string> nextCalibrationOn;
  bool operator==(const EquipmentEntry&) const = default;

  // "retired", "down" or "in_service".
  std::string status() const;
};

struct EquipmentDue {
  std::string dueOn;
  EquipmentEntry entry;
  std::string kind;  // "maintenance" or "calibration"
  bool overdue = false;
};

// One fridge in use and its readings of today by slot ("morning" and
// "afternoon" always present), with the slots already overdue.
struct FridgeDay {
  EquipmentItem fridge;
  std::map<std::string, std::vector<TemperatureReading>> readings;
  std::set<std::string> missed;
  bool operator==(const FridgeDay&) const = default;
};

struct EquipmentBreakdownReport {
  EventEnvelope breakdown;
  EventEnvelope incident;
};

class EquipmentService {
 public:
  using Now = std::function<Instant()>;
  using HubEpoch = std::function<std::optional<std::int64_t>()>;

  static constexpr std::size_t kDoneByMost = 150;
  static constexpr std::size_t kNoteMost = 500;
  static constexpr const char* kMaintain = "equipment.maintain";

  // The ledger (which may be absent) and the hub epoch serve the monthly
  // depreciation.
  EquipmentService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, UlidGenerator ids,
                   Now correctedNow, Ledger* ledger, HubEpoch hubEpoch);

  // The four severities of a breakdown, with their labels: those of incidents.
  static const std::vector<IncidentChoice>& severities();

  // Every item of the register: those down first, each group by tag.
  std::vector<EquipmentEntry> entries();
  // Maintenance and calibration due by 14 days after `now`, by due day.
  std::vector<EquipmentDue> due(Instant now);

  EventEnvelope recordService(const std::string& equipmentId, const Actor& actor, std::optional<std::int64_t> costKobo,
                              const std::string& doneBy, std::chrono::sys_days doneOn, const std::string& kind,
                              const std::string& note);
  EquipmentBreakdownReport reportBreakdown(const std::string& equipmentId, const Actor& actor,
                                           const std::string& severity, const std::string& what);
  EventEnvelope restore(const std::string& equipmentId, const Actor& actor, const std::string& note);

  // --- The cold chain: two readings a day, due by 10:00 and by 16:00 ---
  EventEnvelope recordTemperature(const std::string& equipmentId, const std::string& actionTaken, const Actor& actor,
                                  std::int64_t tenthsC);
  // Every cold-chain fridge in use, by tag.
  std::vector<FridgeDay> fridgesToday();
  // "+4.5 °C", "0.0 °C", "-1.5 °C".
  static std::string degrees(std::int64_t tenthsC);

  // --- Monthly straight-line depreciation, run by the hub after a pass ---
  // The months not yet run up to last month, each an "equipment.depreciated"
  // and its journal in one transaction; nothing off the hub or without books.
  std::vector<EventEnvelope> depreciate();
  static std::string runIdFor(const std::string& facilityId, const std::string& month);
  // The month's write-down of a cost over `years`, the last month taking
  // what the others leave; 0 outside the life.
  static std::int64_t monthly(std::int64_t costKobo, const std::string& purchasedOn, std::int64_t years,
                              const std::string& month);

  // The base day plus the item's interval for the kind; none without an
  // interval, for a retired item, for a base day that does not read, or past
  // 9999-12-31. `latestDoneOn` is the item's latest service of that kind.
  static std::optional<std::string> next(const EquipmentItem& item, const std::string& kind,
                                         const std::optional<std::string>& latestDoneOn);

 private:
  // The entries of the items `where` picks (bound to `id` when given), with
  // the restorations, breakdowns and latest services read once for all.
  std::vector<EquipmentEntry> load(const std::string& where, const std::optional<std::string>& id);
  EquipmentEntry held(const std::string& equipmentId);
  void mayMaintain(const Actor& actor);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  Now now_;
  Ledger* ledger_;
  HubEpoch hubEpoch_;
};

}  // namespace morvanta::governance
