/*
 * Turns capabilities into names and labels and back, and builds the sorted texts and the hash of a
 * set. The name table is indexed by the enumeration's value, so a new capability needs its entry
 * at the same position there as in the enumeration, and a place in kAllCapabilities, which the
 * loops here walk.
 */
#include "capabilities/capability.h"

#include <algorithm>

#include "core/errors.h"
#include "crypto/sha256.h"

namespace morvanta {
namespace {

struct Names {
  std::string_view name;
  std::string_view label;
};

// In the order of the enumeration.
constexpr std::array<Names, 10> kNames = {{
    {"reception", "Reception"},
    {"consulting", "Consulting"},
    {"lab", "Laboratory"},
    {"radiology", "Radiology"},
    {"pharmacy", "Pharmacy"},
    {"ward", "Wards and admissions"},
    {"theatre", "Theatre"},
    {"finance", "Finance"},
    {"admin", "Administration"},
    {"telemedicine", "Telemedicine"},
}};

// The field pointer picks name or label, and the sort is on that same text, so names and labels
// may come out in different orders.
std::vector<std::string_view> sortedMembers(const CapabilitySet& set, std::string_view Names::*field) {
  std::vector<std::string_view> out;
  for (Capability c : kAllCapabilities) {
    if (set.has(c)) out.push_back(kNames[static_cast<std::size_t>(c)].*field);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string join(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string_view nameOf(Capability capability) { return kNames[static_cast<std::size_t>(capability)].name; }

std::string_view labelOf(Capability capability) { return kNames[static_cast<std::size_t>(capability)].label; }

// The match is exact, so "Lab" is refused where "lab" is found.
Capability CapabilitySet::capabilityNamed(std::string_view name) {
  for (Capability c : kAllCapabilities) {
    if (nameOf(c) == name) return c;
  }
  throw FormatError("unknown capability", std::string(name));
}

std::vector<std::string> CapabilitySet::names() const {
  std::vector<std::string> out;
  for (std::string_view name : sortedMembers(*this, &Names::name)) out.emplace_back(name);
  return out;
}

// Sorting first makes the hash independent of the enumeration's order, but renaming a capability
// changes the hash of each set that holds it.
std::string CapabilitySet::hash() const { return sha256Hex(join(sortedMembers(*this, &Names::name), ",")); }

std::string CapabilitySet::toString() const {
  return "CapabilitySet(" + join(sortedMembers(*this, &Names::name), ", ") + ")";
}

std::string labelsOf(const CapabilitySet& set) {
  std::vector<std::string_view> labels = sortedMembers(set, &Names::label);
  // Taking the last label off below needs a non-empty list, and a single label takes no "and".
  if (labels.size() < 2) return join(labels, "");
  std::string_view last = labels.back();
  labels.pop_back();
  return join(labels, ", ") + " and " + std::string(last);
}

}  // namespace morvanta
