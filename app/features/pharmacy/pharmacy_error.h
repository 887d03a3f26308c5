#pragma once

// What a pharmacy dialog shows after a refused call: the whole sentence
// under each field the refusal names, or on its error line when it names
// none. Toolkit-free, so the rules are tested without a screen.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "core/task.h"
#include "pharmacy/pharmacy_service.h"
#include "support/caught_outcome.h"
#include "support/field_error.h"

namespace morvanta::inline pharmacy {

// A pharmacy dialog shows the sentence under the input of a field the
// refusal names (`sentenceUnder`), else on its line (`general`).
using PharmacyError = FieldError;

// A pharmacy call's result: the error to show, or the value. Exactly one is set.
template <class T>
using PharmacyOutcome = FieldOutcome<T>;

// The error of a pharmacy or billing refusal, or of a state error; none for
// any other failure, which is not the dialog's to show.
std::optional<PharmacyError> pharmacyErrorOf(const std::exception_ptr& failure);

// Runs the call: the pharmacy's and billing's refusals and a state error
// become the error; any other failure passes on. A call that returns nothing
// gives true.
template <class F>
PharmacyOutcome<caught_detail::Held<std::invoke_result_t<F>>> runPharmacy(F&& call) {
  return runCaught<PharmacyOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                  pharmacyErrorOf);
}

// The same for a call that runs on the engine loop (a PIN is awaited).
template <class T>
Task<PharmacyOutcome<caught_detail::Held<T>>> runPharmacyTask(Task<T> task) {
  return runCaughtTask<PharmacyOutcome<caught_detail::Held<T>>>(std::move(task), pharmacyErrorOf);
}

}  // namespace morvanta::pharmacy
