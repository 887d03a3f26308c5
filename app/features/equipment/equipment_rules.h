#pragma once

// What the equipment screen and its dialogs decide, as plain rules:
// toolkit-free, so they are tested without a screen.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "governance/equipment_service.h"
#include "host/facility_branding.h"

namespace morvanta::inline equipment {

// The label of an equipment kind; the kind itself when it has none.
std::string equipmentKindLabel(const std::string& kind);

// The cost typed in naira as kobo: every "," dropped, then an optionally
// signed decimal, halves away from zero. None for anything else.
std::optional<std::int64_t> costKobo(std::string_view typed);
// The temperature typed in degrees as tenths: every "+" dropped and a ","
// read as the decimal point. None for anything else.
std::optional<std::int64_t> temperatureTenths(std::string_view typed);

// A fridge's safe range in tenths; +2.0 to +8.0 °C unless both limits are set.
struct FridgeRange {
  std::int64_t low = 20;
  std::int64_t high = 80;
  // The limits themselves are in range.
  bool holds(std::int64_t tenths) const { return tenths >= low && tenths <= high; }
};
FridgeRange fridgeRange(const EquipmentItem& fridge);

// The grey line under an item's name: kind, place and the next due days.
std::string equipmentDetails(const EquipmentEntry& entry);

struct EquipmentPill {
  std::string label;
  Argb colour;
};
EquipmentPill equipmentPill(const std::string& status);

// The buttons of an equipment line.
struct EquipmentButtons {
  bool reportBreakdown = false;
  bool backInService = false;
  bool recordMaintenance = false;
  bool operator==(const EquipmentButtons&) const = default;
};
EquipmentButtons equipmentButtons(const std::string& status, bool maintains);

}  // namespace morvanta::equipment
