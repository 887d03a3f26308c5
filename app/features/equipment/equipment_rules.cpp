/*
 * Turns stored codes, statuses and typed text into labels, whole numbers and button choices,
 * keeping no state but one fixed label table. Money is counted in kobo and temperature in tenths
 * of a degree, so range checks compare integers.
 */
#include "features/equipment/equipment_rules.h"

#include <algorithm>
#include <map>

#include "core/format.h"
#include "shell/status_colours.h"
#include "support/decimal_reading.h"

namespace morvanta::inline equipment {

std::string equipmentKindLabel(const std::string& kind) {
  static const std::map<std::string, std::string> labels = {
      {"clinical", "Clinical"}, {"laboratory", "Laboratory"}, {"imaging", "Imaging"},
      {"power", "Power"},       {"cold_chain", "Cold chain"}, {"it", "IT"},
      {"furniture", "Furniture"}, {"vehicle", "Vehicle"},   {"other", "Other"},
  };
  const auto found = labels.find(kind);
  // An unknown kind shows as its raw key rather than as a blank.
  return found == labels.end() ? kind : found->second;
}

std::optional<std::int64_t> costKobo(std::string_view typed) {
  std::string text(typed);
  // Commas only group digits here, unlike in temperatureTenths.
  std::erase(text, ',');
  return decimalReading(text, 100);
}

std::optional<std::int64_t> temperatureTenths(std::string_view typed) {
  std::string text(typed);
  // "+4,5" becomes "4.5" and then 45.
  std::erase(text, '+');
  std::replace(text.begin(), text.end(), ',', '.');
  return decimalReading(text, 10);
}

FridgeRange fridgeRange(const EquipmentItem& fridge) {
  // One limit alone is ignored: both are needed, or the default range applies.
  if (!fridge.minTenthsC || !fridge.maxTenthsC) return {};
  return {*fridge.minTenthsC, *fridge.maxTenthsC};
}

std::string equipmentDetails(const EquipmentEntry& entry) {
  std::string line = equipmentKindLabel(entry.item.kind) + " · " + entry.item.location;
  if (entry.nextMaintenanceOn) line += " · maintenance " + formatDateOnly(*entry.nextMaintenanceOn);
  if (entry.nextCalibrationOn) line += " · calibration " + formatDateOnly(*entry.nextCalibrationOn);
  return line;
}

EquipmentPill equipmentPill(const std::string& status) {
  if (status == "down") return {"Out of service", status::red};
  if (status == "retired") return {"Retired", status::slate};
  // Every other status reads as in service.
  return {"In service", status::green};
}

EquipmentButtons equipmentButtons(const std::string& status, bool maintains) {
  EquipmentButtons b;
  // A retired item gets no button. One that is down gets none either, unless the user maintains
  // equipment.
  b.reportBreakdown = status == "in_service";
  b.backInService = status == "down" && maintains;
  b.recordMaintenance = status != "retired" && maintains;
  return b;
}

}  // namespace morvanta::equipment
