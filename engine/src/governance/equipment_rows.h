#pragma once

// Rows of the equipment tables: the register the portal keeps, and what the
// devices add to it (services, breakdowns, restorations, fridge readings).
// Only the equipment projector writes them. An item whose `updatedAt` is
// empty is a fridge placeholder made by a range that came before the item.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline governance {

struct EquipmentItem {
  std::string equipmentId;
  std::string tag;
  std::string name;
  std::string kind;
  std::string location;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> serial;
  std::optional<std::string> purchasedOn;
  std::string registeredOn;
  std::optional<std::int64_t> maintenanceEveryDays;
  std::optional<std::int64_t> calibrationEveryDays;
  std::string status;
  std::string updatedAt;
  std::optional<std::int64_t> costKobo;
  std::optional<std::int64_t> minTenthsC;
  std::optional<std::int64_t> maxTenthsC;
  bool operator==(const EquipmentItem&) const = default;
  static const rows::Table<EquipmentItem>& table();
};

struct EquipmentServiceRecord {
  std::string serviceId;
  std::string equipmentId;
  std::string kind;
  std::string doneOn;
  std::string doneBy;
  std::optional<std::string> note;
  std::string recordedAt;
  bool operator==(const EquipmentServiceRecord&) const = default;
  static const rows::Table<EquipmentServiceRecord>& table();
};

struct EquipmentBreakdown {
  std::string breakdownId;
  std::string equipmentId;
  std::string incidentId;
  std::optional<std::string> note;
  std::string reportedBy;
  std::string brokeAt;
  bool operator==(const EquipmentBreakdown&) const = default;
  static const rows::Table<EquipmentBreakdown>& table();
};

// Keyed by its own event: two restorations of one breakdown are two rows.
struct EquipmentRestoration {
  std::string eventId;
  std::string breakdownId;
  std::string restoredBy;
  std::optional<std::string> note;
  std::string restoredAt;
  bool operator==(const EquipmentRestoration&) const = default;
  static const rows::Table<EquipmentRestoration>& table();
};

struct TemperatureReading {
  std::string readingId;
  std::string equipmentId;
  std::string slot;
  std::int64_t tenthsC = 0;
  std::int64_t minTenthsC = 0;
  std::int64_t maxTenthsC = 0;
  bool inRange = false;
  std::optional<std::string> actionTaken;
  std::string recordedBy;
  std::string readAt;
  bool operator==(const TemperatureReading&) const = default;
  static const rows::Table<TemperatureReading>& table();
};

// A kind's useful life as the portal sets it.
struct DepreciationLive {
  std::string kind;
  std::int64_t years = 0;
  bool operator==(const DepreciationLive&) const = default;
  static const rows::Table<DepreciationLive>& table();
};

// One month written down. Of two hubs' runs of one month, the event with the
// smaller id stands (`eventId`), whatever order they arrive in; `postedAt`
// is the earliest time of record of either.
struct DepreciationRun {
  std::string runId;
  std::string month;
  std::int64_t totalKobo = 0;
  std::optional<std::int64_t> hubEpoch;
  std::string postedAt;
  std::optional<std::string> eventId;
  bool operator==(const DepreciationRun&) const = default;
  static const rows::Table<DepreciationRun>& table();
};

struct DepreciationLine {
  std::string runId;
  std::string equipmentId;
  std::int64_t amountKobo = 0;
  bool operator==(const DepreciationLine&) const = default;
  static const rows::Table<DepreciationLine>& table();
};

}  // namespace morvanta::governance
