#pragma once

// An area's refusal as its dialogs show it (the one field error record), and
// the run that turns the area's refusals and state errors into it.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "support/caught_outcome.h"
#include "support/field_error.h"

namespace morvanta {

using FieldRefusal = FieldError;
template <class T>
using FieldRefusalOutcome = FieldOutcome<T>;

// The area's refusal or a state error; none for any other failure, which is
// not the dialog's to show.
template <class Refusal>
std::optional<FieldRefusal> fieldRefusalOf(const std::exception_ptr& failure) {
  return refusalOf<Refusal>(failure);
}

// Runs the call: those failures become the error, any other passes on. A
// call that returns nothing gives true.
template <class Refusal, class F>
FieldRefusalOutcome<caught_detail::Held<std::invoke_result_t<F>>> runRefusing(F&& call) {
  return runCaught<FieldRefusalOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                      fieldRefusalOf<Refusal>);
}

}  // namespace morvanta
