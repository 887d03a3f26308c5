#pragma once

// What an immunisation dialog shows after a refused call, the run that turns
// a refusal into it, and a child's age in words. Toolkit-free, so all of it
// is tested without a screen.
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "support/caught_outcome.h"
#include "support/field_error.h"

namespace morvanta::inline immunisation {

using ImmunisationError = FieldError;

// An immunisation call's result: the error to show, or the value. Exactly one is set.
template <class T>
using ImmunisationOutcome = FieldOutcome<T>;

// The error of an immunisation or billing refusal, or of a state error; none
// for any other failure, which is not the dialog's to show.
std::optional<ImmunisationError> immunisationErrorOf(const std::exception_ptr& failure);

// Runs the call: those failures become the error; any other passes on. A
// call that returns nothing gives true.
template <class F>
ImmunisationOutcome<caught_detail::Held<std::invoke_result_t<F>>> runImmunisation(F&& call) {
  return runCaught<ImmunisationOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                      immunisationErrorOf);
}

// "1 day", "13 days", "2 weeks", "3 months", "2 years"; a birth date after
// today gives negative days.
std::string formatAgeDays(std::int64_t days);

}  // namespace morvanta::immunisation
