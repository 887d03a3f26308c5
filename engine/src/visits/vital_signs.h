#pragma once

#include <cstdint>
#include <optional>

#include "core/types.h"

namespace morvanta::inline visits {

// One set of readings, each a whole number and absent when not taken.
struct VitalSigns {
  std::optional<std::int64_t> systolic;         // mmHg
  std::optional<std::int64_t> diastolic;        // mmHg
  std::optional<std::int64_t> pulse;            // per minute
  std::optional<std::int64_t> temperatureTenths;  // tenths of a degree Celsius: 37.5 °C is 375
  std::optional<std::int64_t> respiratoryRate;  // per minute
  std::optional<std::int64_t> spo2;             // per cent
  std::optional<std::int64_t> weightG;          // grams
  std::optional<std::int64_t> heightMm;         // millimetres
  bool operator==(const VitalSigns&) const = default;

  // The readings taken, in a fixed key order; the temperature's tenths go
  // under "temperature_c", as every event carries them.
  Json toJson() const;
};

}  // namespace morvanta::visits
