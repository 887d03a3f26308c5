#pragma once

// Bookable slots of one day from the facility's slot templates (the setting
// "appointment_slots"). Pure: no table, no bookings; a slot is never closed
// because something is booked in it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta::inline visits {

// One day's bookable hours, "HH:MM" clock times at the template's offset.
struct DayTemplate {
  std::string start;
  std::string end;
  std::int64_t slotMinutes = 15;
  bool operator==(const DayTemplate&) const = default;

  // None unless an object with a "start" and an "end" of two digits, a
  // colon and two digits; "slot_minutes" only as a whole number of at least 5.
  static std::optional<DayTemplate> fromJson(const Json& value);
};

struct Slot {
  Instant start;
  Instant end;
  bool operator==(const Slot&) const = default;
  std::int64_t minutes() const;
};

struct SlotTemplate {
  std::map<int, DayTemplate> days;  // ISO weekday, 1 Monday to 7 Sunday
  int utcOffsetMinutes = 60;
  bool operator==(const SlotTemplate&) const = default;

  // Monday to Friday, 09:00 to 16:00 by 15 minutes.
  static std::map<int, DayTemplate> builtInDays();
  // The clinician's template, else the resource's, else "default", else the
  // built-in days; a clinician entry that is present but unusable goes
  // straight to "default". The offset is the setting's own, never the
  // facility's.
  static SlotTemplate fromSettings(const Json& settings, const std::optional<std::string>& clinicianUserId,
                                   const std::optional<std::string>& resource);
};

// The slots of the calendar date of `day` read in UTC (screens pass noon
// UTC of the chosen date), in time order; the last only while it fits.
std::vector<Slot> slotsFor(const SlotTemplate& slotTemplate, Instant day);

}  // namespace morvanta::visits
