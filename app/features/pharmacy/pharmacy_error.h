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

namespace morvanta {

struct PharmacyError {
  std::string message;
  std::map<std::string, std::string> fields;  // carried, not shown

  // The sentence, under the input of a field the refusal names.
  std::optional<std::string> field(const std::string& key) const {
    if (!fields.contains(key)) return std::nullopt;
    return message;
  }
  // The sentence, on the error line of a refusal that names no field.
  std::optional<std::string> general() const {
    if (!fields.empty()) return std::nullopt;
    return message;
  }
  bool operator==(const PharmacyError&) const = default;
};

// A pharmacy call's result: the error to show, or the value. Exactly one is set.
template <class T>
struct PharmacyOutcome {
  std::optional<PharmacyError> error;
  std::optional<T> value;
};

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

}  // namespace morvanta
