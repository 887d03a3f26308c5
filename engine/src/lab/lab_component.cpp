/*
 * Reads a test's components from catalogue JSON and judges entered values against them. The
 * fromJson functions go through small helpers that let an absent key take a default but throw
 * TypeError on a wrong kind. For a numeric component, flag turns value and limits into fixed-point
 * counts with decimalUnits and picks the patient's range through rangeFor, which asks
 * LabRange::fits; rangeText picks its range the same way, so the text shown belongs to the range
 * that was applied. Nothing here changes a component once it is read.
 */
#include "lab/lab_component.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"

namespace morvanta::inline lab {
namespace {

// A null value counts as a missing key, so the readers below treat both alike. The pointer leads
// into the map and holds only while the map lives unchanged.
const Json* member(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> optString(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw TypeError(std::string(key) + " must be a string");
  return v->get<std::string>();
}

std::optional<std::int64_t> optWhole(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (v == nullptr) return std::nullopt;
  if (std::optional<std::int64_t> n = wholeNumber(*v)) return n;
  throw TypeError(std::string(key) + " must be a number");
}

const Json* optArray(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (v != nullptr && !v->is_array()) throw TypeError(std::string(key) + " must be a list");
  return v;
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& item : list) out += (out.empty() ? "" : ", ") + item;
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  for (const auto& item : list) {
    if (item == value) return true;
  }
  return false;
}

std::vector<std::string> texts(const Json& map, const char* key) {
  std::vector<std::string> out;
  if (const Json* list = optArray(map, key)) {
    // An element that is not a string is kept as its JSON text rather than refused.
    for (const auto& e : *list) out.push_back(e.is_string() ? e.get<std::string>() : dumpJson(e));
  }
  return out;
}

}  // namespace

LabRange LabRange::fromJson(const Json& map) {
  LabRange r;
  r.sex = optString(map, "sex").value_or("any");
  r.ageFromDays = optWhole(map, "age_from_days").value_or(0);
  r.ageToDays = optWhole(map, "age_to_days");
  r.low = optString(map, "low");
  r.high = optString(map, "high");
  return r;
}

LabComponent LabComponent::fromJson(const Json& map) {
  LabComponent c;
  c.componentId = optString(map, "component_id").value_or("");
  c.name = optString(map, "name").value_or("");
  c.resultType = optString(map, "result_type").value_or("text");
  c.unit = optString(map, "unit");
  c.criticalLow = optString(map, "critical_low");
  c.criticalHigh = optString(map, "critical_high");
  optWhole(map, "decimals");  // checked, not kept
  c.codes = texts(map, "codes");
  c.normalCodes = texts(map, "normal_codes");
  if (const Json* ranges = optArray(map, "ranges")) {
    for (const auto& e : *ranges) {
      if (e.is_object()) c.ranges.push_back(LabRange::fromJson(e));
    }
  }
  return c;
}

bool LabRange::fits(const std::optional<std::string>& patientSex, std::optional<std::int64_t> ageDays) const {
  // An unknown sex equals no text, so such a patient fits only "any" ranges.
  if (sex != "any" && sex != patientSex) return false;
  if (!ageDays) return ageFromDays == 0 && !ageToDays;
  // With a band from 0 to 365, day 364 fits and day 365 does not, so a next band starting at 365
  // takes over without overlap.
  return ageFromDays <= *ageDays && (!ageToDays || *ageDays < *ageToDays);
}

std::string LabRange::text() const {
  if (low && high) return *low + " - " + *high;
  if (high) return "up to " + *high;
  if (low) return "at least " + *low;
  return "";
}

std::optional<LabRange> LabComponent::rangeFor(const std::optional<std::string>& sex,
                                               std::optional<std::int64_t> ageDays) const {
  // The first pass looks only at ranges naming a sex, the second only at "any" ones. Within a pass
  // the first fitting range in catalogue order wins, so order matters where bands overlap.
  for (const bool anySex : {false, true}) {
    for (const LabRange& r : ranges) {
      if ((r.sex == "any") == anySex && r.fits(sex, ageDays)) return r;
    }
  }
  return std::nullopt;
}

LabFlag LabComponent::flag(std::string_view rawValue, std::optional<std::int64_t> ageDays,
                           const std::optional<std::string>& sex) const {
  const std::string value = trimWhiteSpace(rawValue);
  if (resultType == "coded") {
    // Without a list of normal answers nothing can be called abnormal, so the value goes
    // unflagged.
    if (normalCodes.empty()) return LabFlag::none;
    return contains(normalCodes, value) ? LabFlag::normal : LabFlag::abnormal;
  }
  if (resultType != "numeric") return LabFlag::none;
  const std::optional<std::int64_t> v = decimalUnits(value);
  if (!v) return LabFlag::none;
  // A missing or unreadable limit is skipped. With a critical low of "2.5" (25000 units), "2.4"
  // (24000) is critical and "2.50" (25000) is not. This must come before the range, where the same
  // value would come out as merely low.
  if (const auto limit = decimalUnits(criticalLow); limit && *v < *limit) return LabFlag::criticalLow;
  if (const auto limit = decimalUnits(criticalHigh); limit && *v > *limit) return LabFlag::criticalHigh;
  const std::optional<LabRange> range = rangeFor(sex, ageDays);
  if (!range) return LabFlag::none;
  const std::optional<std::int64_t> low = decimalUnits(range->low);
  const std::optional<std::int64_t> high = decimalUnits(range->high);
  // One readable limit is enough, the other side then being open: with only a high of "5", "0" is
  // normal and "5.1" is high.
  if (!low && !high) return LabFlag::none;
  if (low && *v < *low) return LabFlag::low;
  if (high && *v > *high) return LabFlag::high;
  return LabFlag::normal;
}

std::optional<std::string> LabComponent::rangeText(const std::optional<std::string>& sex,
                                                   std::optional<std::int64_t> ageDays) const {
  if (resultType == "coded") {
    if (normalCodes.empty()) return std::nullopt;
    return "Normal: " + joined(normalCodes);
  }
  if (resultType != "numeric") return std::nullopt;
  const std::optional<LabRange> range = rangeFor(sex, ageDays);
  if (!range || range->text().empty()) return std::nullopt;
  return range->text();
}

std::optional<std::string> LabComponent::problemWith(std::string_view rawValue) const {
  const std::string value = trimWhiteSpace(rawValue);
  if (value.empty()) return "Enter a result for " + name + ".";
  // These are the texts flag cannot read and would leave unflagged.
  if (resultType == "numeric" && !decimalUnits(value)) {
    return name + " must be a number, such as 12.5, with a point for decimals.";
  }
  // A coded component without listed codes takes any non-empty answer; otherwise the trimmed text
  // must match a code exactly, letter case included.
  if (resultType == "coded" && !codes.empty() && !contains(codes, value)) {
    return "Choose " + name + " from its answers: " + joined(codes) + ".";
  }
  return std::nullopt;
}

}  // namespace morvanta::lab
