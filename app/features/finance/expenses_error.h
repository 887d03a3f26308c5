#pragma once

// What an expenses dialog shows after a refused call: each field's own short
// message under its input, or the sentence when the refusal names no field.
// Toolkit-free, so it is tested without a screen.
#include <exception>
#include <optional>

#include "support/field_error.h"

namespace morvanta::inline finance {

using ExpensesError = FieldError;
template <class T>
using ExpensesOutcome = FieldOutcome<T>;

// The error of a finance or ledger refusal (the ledger's names no field), or
// of a state error; none for any other failure, which is not the dialog's to show.
std::optional<ExpensesError> expensesErrorOf(const std::exception_ptr& failure);

// Runs the call: those failures become the error; any other passes on. A
// call that returns nothing gives true.
template <class F>
auto runExpenses(F&& call) {
  return runFielded(std::forward<F>(call), expensesErrorOf);
}

}  // namespace morvanta::finance
