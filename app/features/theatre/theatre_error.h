#pragma once

// What a theatre dialog shows after a refused call. Toolkit-free, so it is
// tested without a screen.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "support/caught_outcome.h"
#include "support/field_refusal.h"

namespace morvanta {

using TheatreError = FieldRefusal;
template <class T>
using TheatreOutcome = FieldRefusalOutcome<T>;

// The error of a theatre or billing refusal, or of a state error; none for
// any other failure, which is not the dialog's to show.
std::optional<TheatreError> theatreErrorOf(const std::exception_ptr& failure);

// Runs the call: those failures become the error; any other passes on. A
// call that returns nothing gives true.
template <class F>
TheatreOutcome<caught_detail::Held<std::invoke_result_t<F>>> runTheatre(F&& call) {
  return runCaught<TheatreOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                theatreErrorOf);
}

}  // namespace morvanta
