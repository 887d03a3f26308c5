/*
 * Answers which capabilities a permission key calls for, from two constant tables searched by
 * bisection. The full key is tried first and its module second, and the first hit is the whole
 * answer: the two are not merged. Both tables must stay in key order, which is checked at compile
 * time.
 */
#include "capabilities/permission.h"

#include <algorithm>
#include <array>
#include <utility>

namespace morvanta {
namespace {

using C = Capability;
using Entry = std::pair<std::string_view, CapabilitySet>;

// Keys that cross departments; they win over the table by module.
constexpr std::array kByKey = {
    Entry{"communications.manage", {C::admin}},
    Entry{"communications.send", {C::reception, C::consulting, C::ward, C::finance}},
    Entry{"communications.view", {C::reception, C::consulting, C::ward, C::finance}},
    Entry{"hmo.enrollee.verify", {C::reception, C::finance}},
    Entry{"immunisation.issue", {C::pharmacy}},
    Entry{"immunisation.record", {C::consulting, C::ward}},
    Entry{"immunisation.view", {C::consulting, C::ward, C::reception}},
    // Critical results are acknowledged wherever they are read.
    Entry{"laboratory.result.critical_ack", {C::lab, C::radiology, C::consulting, C::ward}},
    Entry{"registers.birth.record", {C::reception, C::ward}},
    Entry{"registers.death.certify", {C::consulting, C::ward}},
    Entry{"registers.idsr.notify", {C::consulting, C::ward, C::reception}},
    Entry{"registers.submit", {C::reception}},
    Entry{"registers.view", {C::consulting, C::ward, C::reception}},
    Entry{"staff.attendance.record",
          {C::reception, C::consulting, C::lab, C::radiology, C::pharmacy, C::ward, C::theatre, C::finance, C::admin}},
    Entry{"theatre.book", {C::consulting, C::theatre, C::ward}},
    Entry{"theatre.list.view", {C::theatre, C::ward, C::consulting}},
    // Letting a patient leave owing is decided where the cashier clears them.
    Entry{"wards.discharge.override_balance", {C::reception, C::finance, C::ward}},
    Entry{"wards.maternal.record", {C::consulting, C::ward}},
};

// A module listed here covers each of its keys that has no entry of its own above. Modules such as
// "registers" and "immunisation" are absent, so a new key under them needs its own entry in
// kByKey.
constexpr std::array kByModule = {
    Entry{"admin", {C::admin}},          Entry{"administration", {C::admin}},
    Entry{"admissions", {C::ward}},      Entry{"appointments", {C::reception}},
    Entry{"billing", {C::reception}},    Entry{"claims", {C::finance}},
    Entry{"clinical", {C::consulting}},  Entry{"consulting", {C::consulting}},
    Entry{"devices", {C::admin}},        Entry{"finance", {C::finance}},
    Entry{"hmo", {C::finance}},          Entry{"lab", {C::lab}},
    Entry{"laboratory", {C::lab}},       Entry{"patients", {C::reception}},
    Entry{"pharmacy", {C::pharmacy}},    Entry{"queue", {C::reception}},
    Entry{"radiology", {C::radiology}},  Entry{"reception", {C::reception}},
    Entry{"reports", {C::admin}},        Entry{"staff", {C::admin}},
    Entry{"stock", {C::pharmacy}},       Entry{"telemedicine", {C::telemedicine}},
    Entry{"theatre", {C::theatre}},      Entry{"ward", {C::ward}},
    Entry{"wards", {C::ward}},
};

// Compares the keys alone, because a CapabilitySet has equality but no ordering.
constexpr bool keyLess(const Entry& a, const Entry& b) { return a.first < b.first; }
// An entry out of order stops the build. Two equal keys side by side would pass, and the search
// would then find the first of them.
static_assert(std::is_sorted(kByKey.begin(), kByKey.end(), keyLess));
static_assert(std::is_sorted(kByModule.begin(), kByModule.end(), keyLess));

// Returns a pointer into the constant table, or null when the key is not there.
template <std::size_t N>
const CapabilitySet* find(const std::array<Entry, N>& table, std::string_view key) {
  // lower_bound gives the first entry not below the key, which may be a different one:
  // "hmo.enrollee" lands on "hmo.enrollee.verify". Hence the equality test after it, and the test
  // for the end before that.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const Entry& e, std::string_view k) { return e.first < k; });
  return it != table.end() && it->first == key ? &it->second : nullptr;
}

}  // namespace

// For example, "theatre.book" has its own entry and gives consulting, theatre and ward, while
// "theatre.list.edit" has none and falls back to "theatre", which gives theatre alone.
CapabilitySet requiredCapabilities(std::string_view key) {
  if (const CapabilitySet* set = find(kByKey, key)) return *set;
  if (const CapabilitySet* set = find(kByModule, moduleOf(key))) return *set;
  // hasAnyOf is false for any device against this empty set, so a caller has to test empty() to
  // tell a key without a rule from a capability the device lacks.
  return CapabilitySet::none();
}

}  // namespace morvanta
