/*
 * Turns a caught failure into what a form can show: a feedback refusal brings its fields along, a
 * state error only its text, and any other exception gives none.
 */
#include "features/feedback/feedback_error.h"

#include "core/errors.h"
#include "governance/feedback_service.h"

namespace morvanta {

std::optional<FeedbackError> feedbackErrorOf(const std::exception_ptr& failure) {
  try {
    // Rethrowing is how the type inside the pointer is reached. The pointer must not be null.
    std::rethrow_exception(failure);
  } catch (const FeedbackRefused& r) {
    return FeedbackError{r.what(), r.fields()};
  } catch (const StateError& e) {
    return FeedbackError{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace morvanta
