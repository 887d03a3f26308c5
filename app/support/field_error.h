#pragma once

// A refusal as the dialogs that show each field's own short message read it:
// the sentence, and the message of every form field it names. What an area
// recognises as its refusals is its own `errorOf`; the rest passes on.
// Toolkit-free, so the rules are tested without a screen.
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "support/caught_outcome.h"

namespace morvanta {

struct FieldError {
  std::string message;
  std::map<std::string, std::string> fields;

  // The message of one field key; none when the refusal names no such field.
  std::optional<std::string> field(const std::string& key) const {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  }
  // The sentence, on the error line of a refusal that names no field.
  std::optional<std::string> general() const {
    if (!fields.empty()) return std::nullopt;
    return message;
  }
  bool operator==(const FieldError&) const = default;
};

// A call's result: the error to show, or the value. Exactly one is set.
template <class T>
struct FieldOutcome {
  std::optional<FieldError> error;
  std::optional<T> value;
};

// Runs the call: what `errorOf` recognises becomes the error; any other
// failure passes on. A call that returns nothing gives true.
template <class F, class ErrorOf>
FieldOutcome<caught_detail::Held<std::invoke_result_t<F>>> runFielded(F&& call, const ErrorOf& errorOf) {
  return runCaught<FieldOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call), errorOf);
}

}  // namespace morvanta
