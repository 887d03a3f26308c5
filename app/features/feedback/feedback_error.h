#pragma once

// What a feedback dialog shows after a refused call.
#include <utility>

#include "governance/feedback_service.h"
#include "support/field_refusal.h"

namespace morvanta::inline feedback {

using FeedbackError = FieldRefusal;
template <class T>
using FeedbackOutcome = FieldRefusalOutcome<T>;

// A feedback refusal or a state error becomes the error; any other failure
// passes on.
template <class F>
auto runFeedback(F&& call) {
  return runRefusing<FeedbackRefused>(std::forward<F>(call));
}

}  // namespace morvanta::feedback
