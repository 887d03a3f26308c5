/*
 * Writes a set of readings as a JSON object holding only those that were taken.
 */
#include "visits/vital_signs.h"

namespace morvanta::inline visits {

Json VitalSigns::toJson() const {
  Json out = Json::object();
  const std::pair<const char*, const std::optional<std::int64_t>*> readings[] = {
      {"systolic", &systolic},   {"diastolic", &diastolic},        {"pulse", &pulse},
      {"temperature_c", &temperatureTenths}, {"respiratory_rate", &respiratoryRate}, {"spo2", &spo2},
      {"weight_g", &weightG},    {"height_mm", &heightMm}};
  for (const auto& [key, value] : readings) {
    // Tests whether the reading is present, not its value, so a 0 is still written.
    if (*value) out[key] = **value;
  }
  return out;
}

}  // namespace morvanta::visits
