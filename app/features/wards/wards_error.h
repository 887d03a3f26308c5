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
#include "support/field_error.h"

namespace morvanta::inline wards {

// A ward dialog shows the sentence under the input of a field the refusal
// names (`sentenceUnder`), else on its line (`rest`).
using WardsError = FieldError;

// A ward call's result: the error to show, or the value. Exactly one is set.
template <class T>
using WardsOutcome = FieldOutcome<T>;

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

}  // namespace morvanta::wards
