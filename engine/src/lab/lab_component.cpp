#include "lab/lab_component.h"

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {
namespace {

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

std::vector<std::string> texts(const Json& map, const char* key) {
  std::vector<std::string> out;
  if (const Json* list = optArray(map, key)) {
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

}  // namespace morvanta
