#pragma once

// What a ward dialog shows after a refused call, and the rule for whether
// this device takes ward money. Toolkit-free, so both are tested without a
// screen.
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "capabilities/capability.h"
#include "support/caught_outcome.h"

namespace morvanta {

struct WardsError {
  std::string message;
  std::map<std::string, std::string> fields;  // carried, not shown

  // The sentence, under the input of a field the refusal names.
  std::optional<std::string> field(const std::string& key) const {
    if (!fields.contains(key)) return std::nullopt;
    return message;
  }
  // The sentence for the error line: none when it stands under one of the
  // fields the dialog shows.
  std::optional<std::string> rest(const std::set<std::string>& shown) const {
    for (const auto& [key, text] : fields) {
      if (shown.contains(key)) return std::nullopt;
    }
    return message;
  }
  bool operator==(const WardsError&) const = default;
};

// A ward call's result: the error to show, or the value. Exactly one is set.
template <class T>
struct WardsOutcome {
  std::optional<WardsError> error;
  std::optional<T> value;
};

// The error of a ward or billing refusal, or of a state error; none for any
// other failure, which is not the dialog's to show.
std::optional<WardsError> wardsErrorOf(const std::exception_ptr& failure);

// Runs the call: the wards' and billing's refusals and a state error become
// the error; any other failure passes on. A call that returns nothing gives true.
template <class F>
WardsOutcome<caught_detail::Held<std::invoke_result_t<F>>> runWards(F&& call) {
  return runCaught<WardsOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call), wardsErrorOf);
}

// Whether this device takes ward money: billing is here and the device holds
// finance or reception. Who is signed in plays no part; the screens check.
bool wardMoneyHandledOn(bool holdsBilling, const std::optional<CapabilitySet>& capabilities);

}  // namespace morvanta
