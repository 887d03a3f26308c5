#pragma once

// What a department's dialog gets back from its UI model: the value, or the
// refusal as one sentence and the fields it names. The laboratory and
// radiology dialogs show the sentence under each field it names, else on
// their error line.

#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "ledger/ledger_refused.h"
#include "support/call_value.h"
#include "support/department_error.h"
#include "widgets/guarded_call.h"
#include "support/field_error.h"

namespace morvanta::inline ui {

template <class T>
using DepartmentOutcome = FieldOutcome<T>;

// Runs the call: the department's refusal becomes the error with its
// fields, a ledger refusal or a state error the error without; anything
// else passes on to the caller. A call that returns nothing gives true.
template <class Refusal, class F>
DepartmentOutcome<CallValue<F>> runDepartment(F&& call) {
  return runCaught<DepartmentOutcome<CallValue<F>>>(
      std::forward<F>(call), [](const std::exception_ptr& failure) { return refusalOf<Refusal, LedgerRefused>(failure); });
}

// A dialog's call under the guarded helper (any outcome whose error is a
// message and its fields): what the department's run
// passes on (broken catalogue data, a file that cannot be read, another
// area's refusal) is logged and comes back as an error without fields, so
// the dialog shows it on its error line and ends its busy state.
template <class Run>
auto guardedOutcome(QWidget* owner, Run&& run) -> std::invoke_result_t<Run> {
  std::optional<std::string> failure;
  auto out = guardedNow(owner, std::forward<Run>(run), [&](const QString& text) { failure = text.toStdString(); });
  if (out) return std::move(*out);
  std::invoke_result_t<Run> failed;
  using Error = typename decltype(failed.error)::value_type;
  failed.error = Error{failure.value_or("An unexpected error stopped the operation."), {}};
  return failed;
}

}  // namespace morvanta::ui
