#pragma once

// A refusal as every dialog reads it: the sentence, and the short message of
// each form field it names. One translation serves every area: an area says
// which refusals are its own (`refusalOf<WardRefused, BillingRefused>`), and
// the rest passes on. Toolkit-free, so the rules are tested without a screen.
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "support/caught_outcome.h"

namespace morvanta {

struct FieldError {
  std::string message;
  std::map<std::string, std::string> fields = {};  // form-field key to its own short message

  static FieldError of(const Refused& refused) { return FieldError{refused.what(), refused.fields()}; }

  // The field's own short message; none when the refusal names no such field.
  std::optional<std::string> field(const std::string& key) const {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  }
  // The sentence itself, for a dialog that shows it under the input of a
  // field the refusal names; none for any other field.
  std::optional<std::string> sentenceUnder(const std::string& key) const {
    if (!fields.contains(key)) return std::nullopt;
    return message;
  }
  // The sentence, on the error line of a refusal that names no field.
  std::optional<std::string> general() const {
    if (!fields.empty()) return std::nullopt;
    return message;
  }
  // The sentence for the error line: none when it stands under one of the
  // fields the dialog shows.
  std::optional<std::string> rest(const std::set<std::string>& shown) const {
    for (const auto& [key, text] : fields) {
      if (shown.contains(key)) return std::nullopt;
    }
    return message;
  }
  bool operator==(const FieldError&) const = default;
};

// Whether a state error (no one signed in, the engine closed) is the
// dialog's to show, or passes on with every other failure.
enum class StateErrors { shown, passOn };

// The error of a refusal of one of the `Own` kinds (any refusal for
// `Refused`) or, unless told, of a state error; none for any other failure.
template <class... Own>
std::optional<FieldError> refusalOf(const std::exception_ptr& failure, StateErrors state = StateErrors::shown) {
  static_assert(sizeof...(Own) > 0, "name the refusals that are the area's own");
  try {
    std::rethrow_exception(failure);
  } catch (const Refused& r) {
    if ((... || (dynamic_cast<const Own*>(&r) != nullptr))) return FieldError::of(r);
    return std::nullopt;
  } catch (const StateError& e) {
    if (state == StateErrors::shown) return FieldError{e.what()};
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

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
