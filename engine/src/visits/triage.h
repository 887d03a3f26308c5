#pragma once

// The triage category suggested by the readings and the patient's age, with
// the reasons in words. Only a suggestion: the staff member chooses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "visits/vital_signs.h"

namespace morvanta::inline visits {

// In call-priority order.
enum class TriageCategory { emergency, urgent, standard };

// "emergency", "urgent", "standard": what events and tables store.
std::string triageCategoryName(TriageCategory category);
// "Emergency", "Urgent", "Standard".
std::string triageCategoryLabel(TriageCategory category);

struct TriageSuggestion {
  TriageCategory category = TriageCategory::standard;
  std::vector<std::string> reasons;  // one per deciding reading; none for standard
  bool operator==(const TriageSuggestion&) const = default;
};

// An unknown age counts as an adult's (30).
TriageSuggestion triageSuggestion(const VitalSigns& vitals, std::optional<std::int64_t> ageYears);

// Tenths of a degree as degrees with one decimal: 385 "38.5", -5 "-0.5".
std::string temperatureText(std::int64_t tenths);

}  // namespace morvanta::visits
