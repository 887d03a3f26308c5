// The cold chain's readings: each taken against the fridge's range, in the
// slot the local clock gives, and the day's slots that are overdue.
#include <chrono>
#include <cstdio>

#include "clock/clock.h"
#include "core/text.h"
#include "events/single_event.h"
#include "governance/equipment_service.h"
#include "visits/local_day.h"

namespace morvanta::inline governance {
namespace {

// The fridges keep West Africa Time whatever the facility's setting says.
constexpr std::chrono::minutes kFridgeClockAhead{60};
// Both limits are themselves accepted: -400 is -40.0 degrees and 600 is +60.0. They bound what is
// taken as a reading at all, while a fridge's own range decides only whether the reading is in
// range.
constexpr std::int64_t kColdestTenths = -400;
constexpr std::int64_t kWarmestTenths = 600;
constexpr std::int64_t kDefaultLowTenths = 20;
constexpr std::int64_t kDefaultHighTenths = 80;

// The name is both the slot text in the event payload and the key into a day's readings, so a
// renamed slot would no longer match readings already stored.
struct FridgeSlot {
  const char* name;
  const char* dueBy;
};
constexpr FridgeSlot kFridgeSlots[] = {{"morning", "10:00"}, {"afternoon", "16:00"}};

// Both texts are zero-padded with the largest unit first, which lets plain string comparison order
// them as times: "09:59" sorts before "10:00".
struct FridgeClock {
  std::string day;    // YYYY-MM-DD
  std::string clock;  // HH:MM
  int hour = 0;
};

// The shift comes before the split into day and time, so the date turns with the local clock:
// 23:30 UTC on 1 March gives day 2 March, clock "00:30" and hour 0.
FridgeClock fridgeClockAt(Instant utc) {
  const Instant local = utc + kFridgeClockAhead;
  const auto days = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::minutes>(local - days));
  FridgeClock c;
  c.day = formatDay(days);
  c.hour = static_cast<int>(time.hours().count());
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", c.hour, static_cast<int>(time.minutes().count()));
  c.clock = text;
  return c;
}

}  // namespace

// 45 gives "+4.5", -5 gives "-0.5" and 0 gives "0.0" with no sign. The sign is put on apart
// because the whole part of -5 is 0 and could not carry it.
std::string EquipmentService::degrees(std::int64_t tenthsC) {
  // The magnitude in unsigned arithmetic: the most negative value has none
  // of its own as a signed number.
  const std::uint64_t magnitude =
      tenthsC < 0 ? 0 - static_cast<std::uint64_t>(tenthsC) : static_cast<std::uint64_t>(tenthsC);
  const std::string sign = tenthsC > 0 ? "+" : tenthsC < 0 ? "-" : "";
  return sign + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10) + " \u00B0C";
}

// Each refusal throws before the append, so a refused reading leaves no event. A reading outside
// the fridge's range is still recorded, marked as such. The register's status is tested here, not
// the entry's, so a fridge with an open breakdown can still be read.
EventEnvelope EquipmentService::recordTemperature(const std::string& equipmentId, const std::string& actionTaken,
                                                  const Actor& actor, std::int64_t tenthsC) {
  if (!controlPlane_.user(actor.userId)) {
    throw EquipmentRefused("That member of staff is not on this machine yet. Sync, then try again.");
  }
  const EquipmentEntry entry = held(equipmentId);
  if (entry.item.kind != "cold_chain") throw EquipmentRefused("Only a cold-chain fridge has its temperature recorded.");
  if (entry.item.status == "retired") throw EquipmentRefused("That fridge is retired.");
  if (tenthsC < kColdestTenths || tenthsC > kWarmestTenths) {
    throw EquipmentRefused("Give the temperature the thermometer shows, between -40 and +60 \u00B0C.",
                           {{"temperature", "Check it."}});
  }
  // The range stands as a whole: one bound alone is no range.
  const bool ownRange = entry.item.minTenthsC && entry.item.maxTenthsC;
  // With a low of 10 and no high, the range is 20 to 80, not 10 to 80.
  const std::int64_t low = ownRange ? *entry.item.minTenthsC : kDefaultLowTenths;
  const std::int64_t high = ownRange ? *entry.item.maxTenthsC : kDefaultHighTenths;
  const FridgeClock at = fridgeClockAt(now_());

  Json payload = Json::object();
  payload["reading_id"] = ids_.next();
  payload["equipment_id"] = equipmentId;
  // The slot follows the hour of recording alone: 12:59 is still morning, 13:00 is afternoon.
  payload["slot"] = at.hour >= 13 ? "afternoon" : "morning";
  payload["temperature_tenths_c"] = tenthsC;
  // The bounds travel with the reading, so a later change of range leaves this judgement as it was
  // made.
  payload["min_tenths_c"] = low;
  payload["max_tenths_c"] = high;
  payload["in_range"] = low <= tenthsC && tenthsC <= high;
  const std::string action = trimWhiteSpace(actionTaken);
  payload["action_taken"] = action.empty() ? Json(nullptr) : Json(leadingCodePoints(action, kNoteMost));
  payload["recorded_by"] = actor.userId;
  return appendSingle(events_, actor, "equipment.temperature_read", "equipment", equipmentId, std::move(payload));
}

std::vector<FridgeDay> EquipmentService::fridgesToday() {
  const Instant now = now_();
  const FridgeClock at = fridgeClockAt(now);
  std::vector<FridgeDay> out;
  std::map<std::string, std::size_t> byId;
  {
    Statement s = db_.prepare(EquipmentItem::table().select() +
                              " WHERE kind = 'cold_chain' AND status = 'in_use' ORDER BY tag, equipment_id");
    while (s.step()) {
      FridgeDay& day = out.emplace_back();
      day.fridge = EquipmentItem::table().read(s);
      for (const FridgeSlot& slot : kFridgeSlots) day.readings[slot.name];
      // An index is kept, not a pointer, because the vector may move its elements as it grows.
      byId.emplace(day.fridge.equipmentId, out.size() - 1);
    }
  }
  if (out.empty()) return out;
  // Today in UTC runs from 23:00 the day before to 23:00; stored times are
  // written alike, so their text orders as their time.
  const std::chrono::sys_days today = *parseDay(at.day);
  // For 2 March the window opens at 23:00 UTC on 1 March and closes just before 23:00 UTC on 2
  // March.
  const std::string from = formatTime(Instant(today) - kFridgeClockAhead);
  const std::string to = formatTime(Instant(today + std::chrono::days(1)) - kFridgeClockAhead);
  Statement s = db_.prepare(TemperatureReading::table().select() +
                            " WHERE read_at >= ? AND read_at < ? ORDER BY read_at, reading_id");
  s.bindAll(from, to);
  while (s.step()) {
    TemperatureReading r = TemperatureReading::table().read(s);
    const auto it = byId.find(r.equipmentId);
    if (it == byId.end()) continue;
    out[it->second].readings[r.slot].push_back(std::move(r));
  }
  for (FridgeDay& day : out) {
    // A fridge registered today owes nothing yet.
    if (!(day.fridge.registeredOn < at.day)) continue;
    for (const FridgeSlot& slot : kFridgeSlots) {
      // At exactly 10:00 an empty morning counts as missed. A reading taken after 13:00 goes to
      // the afternoon and does not clear it.
      if (day.readings[slot.name].empty() && at.clock >= slot.dueBy) day.missed.insert(slot.name);
    }
  }
  return out;
}

}  // namespace morvanta::governance
