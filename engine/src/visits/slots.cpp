/*
 * Reads the slot setting into bookable hours per weekday and cuts one date's hours into
 * consecutive slots. Values of the wrong type are passed over rather than reported, and a default
 * or another template fills in where there is one. SlotTemplate::fromSettings chooses a template
 * and spreads it over its weekdays; slotsFor then looks up the date's weekday, moves the clock
 * times to UTC and steps through them. No state is kept between calls.
 */
#include "visits/slots.h"

#include <chrono>
#include <algorithm>
#include <limits>

namespace morvanta::inline visits {
namespace {

// Checks the shape and not the range: "24:30" and "09:75" pass, "9:00" does not. clockMinutes
// depends on this, since it reads the digits by position.
bool isClockText(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& t = value.get_ref<const std::string&>();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return t.size() == 5 && digit(t[0]) && digit(t[1]) && t[2] == ':' && digit(t[3]) && digit(t[4]);
}

// A JSON null counts as a missing key. The pointer leads into the given object and is valid only
// as long as that object lives unchanged.
const Json* member(const Json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The weekdays the template lists, each to the one day template.
std::optional<std::map<int, DayTemplate>> dayMapOf(const Json* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<DayTemplate> day = DayTemplate::fromJson(*value);
  if (!day) return std::nullopt;
  std::map<int, DayTemplate> days;
  const Json* weekdays = member(*value, "weekdays");
  // Without a usable list the template applies from Monday to Friday.
  if (weekdays == nullptr || !weekdays->is_array()) {
    for (int d = 1; d <= 5; ++d) days[d] = *day;
    return days;
  }
  // An empty list is a calendar without days, not a missing one.
  for (const Json& w : *weekdays) {
    if (!w.is_number_integer()) continue;
    const std::int64_t d = w.get<std::int64_t>();
    // Numbers outside 1 to 7 are dropped, and a repeated weekday only writes the same template
    // again.
    if (d >= 1 && d <= 7) days[static_cast<int>(d)] = *day;
  }
  return days;
}

// Needs text that passed isClockText. "16:30" gives 600 + 360 + 30 = 990.
std::chrono::minutes clockMinutes(const std::string& hhmm) {
  return std::chrono::minutes((hhmm[0] - '0') * 600 + (hhmm[1] - '0') * 60 + (hhmm[3] - '0') * 10 + (hhmm[4] - '0'));
}

}  // namespace

std::optional<DayTemplate> DayTemplate::fromJson(const Json& value) {
  const Json* start = member(value, "start");
  const Json* end = member(value, "end");
  if (start == nullptr || end == nullptr || !isClockText(*start) || !isClockText(*end)) return std::nullopt;
  DayTemplate day{start->get<std::string>(), end->get<std::string>(), 15};
  // 20.0 is not a whole number here, and "20" is text: both mean 15.
  if (const Json* minutes = member(value, "slot_minutes"); minutes != nullptr && minutes->is_number_integer()) {
    // An unsigned value too large for int64 is capped instead of turning negative, so it stays a
    // very long slot, for which slotsFor returns nothing.
    const std::int64_t m = minutes->is_number_unsigned()
                               ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                     minutes->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                               : minutes->get<std::int64_t>();
    // A shorter length, zero and negatives included, leaves the 15 in place.
    if (m >= 5) day.slotMinutes = m;
  }
  return day;
}

std::int64_t Slot::minutes() const { return std::chrono::duration_cast<std::chrono::minutes>(end - start).count(); }

std::map<int, DayTemplate> SlotTemplate::builtInDays() {
  std::map<int, DayTemplate> days;
  for (int d = 1; d <= 5; ++d) days[d] = DayTemplate{"09:00", "16:00", 15};
  return days;
}

SlotTemplate SlotTemplate::fromSettings(const Json& settings, const std::optional<std::string>& clinicianUserId,
                                        const std::optional<std::string>& resource) {
  const Json* slots = member(settings, "appointment_slots");
  if (slots == nullptr || !slots->is_object()) return SlotTemplate{builtInDays(), 60};

  SlotTemplate t{{}, 60};
  if (const Json* offset = member(*slots, "utc_offset_minutes"); offset != nullptr && offset->is_number_integer()) {
    // Beyond the range of an int it could not be counted in minutes.
    const bool inRange = !offset->is_number_unsigned() || offset->get<std::uint64_t>() <= std::numeric_limits<int>::max();
    const std::int64_t m = inRange ? offset->get<std::int64_t>() : 0;
    if (inRange && m >= std::numeric_limits<int>::min() && m <= std::numeric_limits<int>::max()) {
      t.utcOffsetMinutes = static_cast<int>(m);
    }
  }

  const Json* candidate = nullptr;
  if (clinicianUserId) {
    if (const Json* clinicians = member(*slots, "clinicians"); clinicians != nullptr && clinicians->is_object()) {
      candidate = member(*clinicians, *clinicianUserId);
    }
  }
  // The resource is tried only when the clinician has no entry; an entry of null counts as none.
  if (candidate == nullptr && resource) {
    if (const Json* resources = member(*slots, "resources"); resources != nullptr && resources->is_object()) {
      candidate = member(*resources, *resource);
    }
  }
  std::optional<std::map<int, DayTemplate>> days = dayMapOf(candidate);
  // An empty weekday list yields an empty map, which still counts as found, so "default" is not
  // consulted for it.
  if (!days) days = dayMapOf(member(*slots, "default"));
  t.days = days ? std::move(*days) : builtInDays();
  return t;
}

std::vector<Slot> slotsFor(const SlotTemplate& slotTemplate, Instant day) {
  const std::chrono::sys_days date = std::chrono::floor<std::chrono::days>(day);
  const unsigned weekday = std::chrono::weekday(date).iso_encoding();
  auto found = slotTemplate.days.find(static_cast<int>(weekday));
  if (found == slotTemplate.days.end()) return {};
  const DayTemplate& d = found->second;
  // No clock text reaches past 99:99, so a longer slot never fits.
  if (d.slotMinutes > 99 * 60 + 99) return {};
  // "24:30" or "09:75" roll over into the next day or hour.
  auto instantOf = [&](const std::string& hhmm) {
    // Local time minus the offset is UTC: at offset 60, "09:00" becomes 08:00 UTC.
    return Instant{date} + clockMinutes(hhmm) - std::chrono::minutes(slotTemplate.utcOffsetMinutes);
  };
  const Instant limit = instantOf(d.end);
  const std::chrono::minutes step(d.slotMinutes);
  std::vector<Slot> out;
  // From 09:00 to 16:00 by 50 minutes gives 8 slots, the last ending at 15:40, as a ninth would
  // end at 16:30. An end at or before the start gives none.
  for (Instant cursor = instantOf(d.start); cursor + step <= limit; cursor += step) out.push_back({cursor, cursor + step});
  return out;
}

}  // namespace morvanta::visits
