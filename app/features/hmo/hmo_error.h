#pragma once

// What the HMO desk's dialog shows after a refused call: the sentence, and
// the short message under each field the refusal names. Toolkit-free, so the
// rules read it without a screen.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "core/task.h"
#include "features/billing/billing_error.h"
#include "support/caught_outcome.h"
#include "support/field_error.h"

namespace morvanta::inline hmo {

// The record every form shows for a refusal; the dialog asks it only for "code".
using HmoError = BillingError;

// An HMO call's result: the refusal to show, or the value. Exactly one is set.
template <class T>
using HmoOutcome = FieldOutcome<T>;

// The error of an HMO refusal or of a state error; none for any other
// failure, which is not the dialog's to show.
std::optional<HmoError> hmoErrorOf(const std::exception_ptr& failure);

template <class F>
HmoOutcome<caught_detail::Held<std::invoke_result_t<F>>> runHmo(F&& call) {
  return runCaught<HmoOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call), hmoErrorOf);
}

// The same for a call that runs on the engine loop.
template <class T>
Task<HmoOutcome<caught_detail::Held<T>>> runHmoTask(Task<T> task) {
  return runCaughtTask<HmoOutcome<caught_detail::Held<T>>>(std::move(task), hmoErrorOf);
}

}  // namespace morvanta::hmo
