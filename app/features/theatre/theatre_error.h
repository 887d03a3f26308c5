#pragma once

// What a theatre dialog shows after a refused call. Toolkit-free, so it is
// tested without a screen.
#include <exception>
#include <optional>

#include "support/field_error.h"

namespace morvanta::inline theatre {

using TheatreError = FieldError;
template <class T>
using TheatreOutcome = FieldOutcome<T>;

// The error of a theatre or billing refusal, or of a state error; none for
// any other failure, which is not the dialog's to show.
std::optional<TheatreError> theatreErrorOf(const std::exception_ptr& failure);

// Runs the call: those failures become the error; any other passes on. A
// call that returns nothing gives true.
template <class F>
auto runTheatre(F&& call) {
  return runFielded(std::forward<F>(call), theatreErrorOf);
}

}  // namespace morvanta::theatre
