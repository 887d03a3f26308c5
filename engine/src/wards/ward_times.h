#pragma once

// The wards' clock: bed nights and dose hours are dated at a fixed UTC plus
// one hour, whatever offset the facility has set, so that every device dates
// a night the same way.
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta {

// "YYYY-MM-DD" of the instant at UTC+1.
std::string localDate(Instant at);

// One night a stay owes.
struct DueNight {
  Instant at;          // the midnight that ends the night, or the admission for a short stay
  std::string kind;    // "midnight" or "short_stay"
  std::string night;   // the date of the evening it begins
  bool operator==(const DueNight&) const = default;
};

// The nights owed from admission to discharge (or to now while the patient
// is on the ward), oldest first: one per local midnight reached, a discharge
// at the midnight itself counting it; a stay that ended before its first
// midnight owes one short-stay night of its admission day.
std::vector<DueNight> nightsDue(Instant admittedAt, const std::optional<Instant>& dischargedAt, Instant now);

}  // namespace morvanta
