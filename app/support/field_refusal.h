#pragma once

// An area's refusal as its dialogs show it: the sentence, and for each form
// field it names a short message to stand under that field. Toolkit-free,
// so the rules that read it are tested without a screen.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "support/caught_outcome.h"

namespace morvanta {

struct FieldRefusal {
  std::string message;
  std::map<std::string, std::string> fields;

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
  bool operator==(const FieldRefusal&) const = default;
};

template <class T>
struct FieldRefusalOutcome {
  std::optional<FieldRefusal> error;
  std::optional<T> value;
};

// The area's refusal or a state error; none for any other failure, which is
// not the dialog's to show.
template <class Refusal>
std::optional<FieldRefusal> fieldRefusalOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Refusal& r) {
    return FieldRefusal{r.what(), r.fields()};
  } catch (const StateError& e) {
    return FieldRefusal{e.what(), {}};
  } catch (...) {
    return std::nullopt;
  }
}

// Runs the call: those failures become the error, any other passes on. A
// call that returns nothing gives true.
template <class Refusal, class F>
FieldRefusalOutcome<caught_detail::Held<std::invoke_result_t<F>>> runRefusing(F&& call) {
  return runCaught<FieldRefusalOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                      fieldRefusalOf<Refusal>);
}

}  // namespace morvanta
