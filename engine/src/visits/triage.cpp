/*
 * Judges each vital sign against limits that depend on age and combines the results into one
 * suggested category. Each reading has its own function, which returns at most one finding: a
 * level and the reason in words. triageSuggestion runs them for the readings present and keeps the
 * reasons of the most serious level found.
 */
#include "visits/triage.h"

namespace morvanta::inline visits {
namespace {

// The level none marks a reading that was tested and gave no reason for concern; it never reaches
// the suggestion.
enum class Level { none, urgent, emergency };

struct Finding {
  Level level = Level::none;
  std::string reason;
};

std::string n(std::int64_t v) { return std::to_string(v); }

Finding emergency(std::string reason) { return {Level::emergency, std::move(reason)}; }
Finding urgent(std::string reason) { return {Level::urgent, std::move(reason)}; }

// Each reading's tests in order; the first that holds decides.
Finding spo2(std::int64_t v) {
  if (v < 90) return emergency("SpO2 " + n(v) + "% is below 90%");
  if (v < 94) return urgent("SpO2 " + n(v) + "% is below 94%");
  return {};
}

// The emergency limits come first because they lie inside the urgent ranges: an adult's 75 is also
// below 90. A child has a lower bottom limit and no urgent range, so the same 75 gives no finding.
Finding systolic(std::int64_t v, bool child) {
  const std::int64_t low = child ? 70 : 80;
  if (v < low) return emergency("systolic " + n(v) + " is below " + n(low));
  if (v > 200) return emergency("systolic " + n(v) + " is above 200");
  if (!child && v < 90) return urgent("systolic " + n(v) + " is below 90");
  if (!child && v >= 160) return urgent("systolic " + n(v) + " is 160 or above");
  return {};
}

// This reading alone never makes an emergency, and for a child it gives no finding at all.
Finding diastolic(std::int64_t v, bool child) {
  if (!child && v > 100) return urgent("diastolic " + n(v) + " is above 100");
  return {};
}

// The upper limit itself is still urgent: an adult's 150 is urgent and 151 an emergency.
Finding pulse(std::int64_t v, bool child) {
  const std::int64_t high = child ? 180 : 150, fast = child ? 140 : 120;
  if (v < 40) return emergency("pulse " + n(v) + " is below 40");
  if (v > high) return emergency("pulse " + n(v) + " is above " + n(high));
  if (v >= fast) return urgent("pulse " + n(v) + " is " + n(fast) + " or above");
  return {};
}

Finding respiratoryRate(std::int64_t v, bool child, bool underFive) {
  // Under five is asked first because such a patient is also a child. A rate of 42 is urgent at
  // age 7, where the limit is 40, but not at age 3, where it is 45.
  const std::int64_t high = child ? 60 : 35, fast = underFive ? 45 : child ? 40 : 25;
  if (v < 8) return emergency("respiratory rate " + n(v) + " is below 8");
  if (v > high) return emergency("respiratory rate " + n(v) + " is above " + n(high));
  if (v >= fast) return urgent("respiratory rate " + n(v) + " is " + n(fast) + " or above");
  return {};
}

// Works in tenths of a degree: 382 is urgent at age 4 but gives no finding for an adult, whose
// limit is 385.
Finding temperature(std::int64_t t, bool underFive) {
  const std::string text = "temperature " + temperatureText(t) + " °C is ";
  const std::int64_t fever = underFive ? 380 : 385;
  if (t >= 400) return emergency(text + "40.0 or above");
  if (t < 350) return emergency(text + "below 35.0");
  if (t >= fever) return urgent(text + temperatureText(fever) + " or above");
  if (t < 355) return urgent(text + "below 35.5");
  return {};
}

}  // namespace

std::string triageCategoryName(TriageCategory category) {
  switch (category) {
    case TriageCategory::emergency: return "emergency";
    case TriageCategory::urgent: return "urgent";
    case TriageCategory::standard: break;
  }
  return "standard";
}

// Raises the first letter by ASCII arithmetic, so each category name must begin with a lower-case
// letter.
std::string triageCategoryLabel(TriageCategory category) {
  std::string name = triageCategoryName(category);
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// The sign is removed in unsigned arithmetic, so even the smallest int64 has a magnitude.
std::string temperatureText(std::int64_t tenths) {
  // From the magnitude, so that -0.5 keeps its sign.
  const std::uint64_t magnitude = tenths < 0 ? 0 - static_cast<std::uint64_t>(tenths) : static_cast<std::uint64_t>(tenths);
  return (tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

TriageSuggestion triageSuggestion(const VitalSigns& vitals, std::optional<std::int64_t> ageYears) {
  const std::int64_t age = ageYears.value_or(30);
  // Both limits are exclusive: at 13 a patient is judged as an adult, at 5 as an older child.
  const bool child = age < 13, underFive = age < 5;
  std::vector<Finding> findings;
  if (vitals.spo2) findings.push_back(spo2(*vitals.spo2));
  if (vitals.systolic) findings.push_back(systolic(*vitals.systolic, child));
  if (vitals.diastolic) findings.push_back(diastolic(*vitals.diastolic, child));
  if (vitals.pulse) findings.push_back(pulse(*vitals.pulse, child));
  if (vitals.respiratoryRate) findings.push_back(respiratoryRate(*vitals.respiratoryRate, child, underFive));
  if (vitals.temperatureTenths) findings.push_back(temperature(*vitals.temperatureTenths, underFive));

  // The first level with a reason wins and lesser reasons are left out: SpO2 88 with an adult
  // pulse of 125 gives an emergency that names only the SpO2.
  for (Level level : {Level::emergency, Level::urgent}) {
    TriageSuggestion s{level == Level::emergency ? TriageCategory::emergency : TriageCategory::urgent, {}};
    for (const Finding& f : findings) {
      if (f.level == level) s.reasons.push_back(f.reason);
    }
    if (!s.reasons.empty()) return s;
  }
  // With no readings, or none that stands out, the category stays standard without reasons.
  return {};
}

}  // namespace morvanta::visits
