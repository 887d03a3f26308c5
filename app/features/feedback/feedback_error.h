#pragma once

// What a feedback dialog shows after a refused call. Toolkit-free, so it is
// tested without a screen.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "support/caught_outcome.h"

namespace morvanta {

struct FeedbackError {
  std::string message;
  std::map<std::string, std::string> fields;  // form field to its short message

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
  bool operator==(const FeedbackError&) const = default;
};

template <class T>
struct FeedbackOutcome {
  std::optional<FeedbackError> error;
  std::optional<T> value;
};

// The error of a feedback refusal or of a state error; none for any other
// failure, which is not the dialog's to show.
std::optional<FeedbackError> feedbackErrorOf(const std::exception_ptr& failure);

template <class F>
FeedbackOutcome<caught_detail::Held<std::invoke_result_t<F>>> runFeedback(F&& call) {
  return runCaught<FeedbackOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                  feedbackErrorOf);
}

}  // namespace morvanta
