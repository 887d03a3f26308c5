#pragma once

// What a reports screen shows when a run fails: one sentence. A report
// engine's, billing's or the ledger's refusal is shown as it stands; any
// other failure is named as a report that could not be run.
#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "support/caught_outcome.h"
#include "support/field_error.h"

namespace morvanta::inline reports {

using ReportsError = FieldError;

template <class T>
using ReportsOutcome = FieldOutcome<T>;

inline constexpr const char* kReportNotRun = "The report could not be run: ";

// The error of any std::exception; none for anything else, which goes on to
// the guarded call around the slot.
std::optional<ReportsError> reportsErrorOf(const std::exception_ptr& failure);

template <class F>
ReportsOutcome<caught_detail::Held<std::invoke_result_t<F>>> runReport(F&& call) {
  return runCaught<ReportsOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                 reportsErrorOf);
}

}  // namespace morvanta::reports
