#pragma once

// The wards' clock: bed nights and dose hours are dated at a fixed UTC plus
// one hour, whatever offset the facility has set, so that every device dates
// a night the same way.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/types.h"

namespace morvanta::inline wards {

// "YYYY-MM-DD" of the instant at UTC+1.
std::string localDate(Instant at);
// "HH:MM" of the instant at UTC+1, as the drug chart shows dose times.
std::string localClock(Instant at);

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

// The same nights as local days: `count` consecutive days from `first`.
struct NightSpan {
  std::chrono::sys_days first;
  std::int64_t count = 0;
  bool shortStay = false;
};
NightSpan nightSpan(Instant admittedAt, const std::optional<Instant>& dischargedAt, Instant now);
// What the accrual compares of a stay's nights, in order: how many, the
// first, and whether they are consecutive days from it, each once.
struct NightsTally {
  std::int64_t count = 0;
  std::optional<std::string> first;
  bool consecutive = true;
};
NightsTally tallyOf(const std::vector<std::string>& nights);
// True when the tallied nights are the span's days exactly, each once.
bool tallyMatchesSpan(const NightsTally& tally, const NightSpan& span);

// --- Dose times ---

// A frequency that names no schedule: no dose falls due.
struct AsWritten {
  std::string text;  // trimmed, in the case it was written in
  bool operator==(const AsWritten&) const = default;
};
// Only when needed: no dose falls due.
struct AsNeeded {
  bool operator==(const AsNeeded&) const = default;
};
// One dose at once.
struct Stat {
  bool operator==(const Stat&) const = default;
};
// A dose every so many hours, 1 to 72.
struct EveryHours {
  std::int64_t hours = 0;
  bool operator==(const EveryHours&) const = default;
  // The clock hours of the ward's day at which doses fall, ascending.
  std::vector<int> roundHours() const;
};
using DoseSchedule = std::variant<AsWritten, AsNeeded, Stat, EveryHours>;

// Reads a frequency as written on a prescription ("1 tab bd", "q8h",
// "tds prn"). The text comes from other machines in any length: it is read
// by a scanner that looks at each character a bounded number of times.
DoseSchedule doseSchedule(const std::optional<std::string>& frequency);
// The due instants within the window, both ends included, ascending; up to
// a day apart they fall on the clock hours of the ward's day.
std::vector<Instant> dosesDue(const DoseSchedule& schedule, Instant from, Instant to);

}  // namespace morvanta::wards
