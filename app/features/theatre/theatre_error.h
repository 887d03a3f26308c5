#pragma once

// What a theatre dialog shows after a refused call. Toolkit-free, so it is
// tested without a screen.
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "support/caught_outcome.h"

namespace morvanta {

struct TheatreError {
  std::string message;
  std::map<std::string, std::string> fields;

  // The message of one field key; none when the refusal names no such field.
  std::optional<std::string> field(const std::string& key) const {
    const auto found = fields.find(key);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  }
  bool operator==(const TheatreError&) const = default;
};

// A theatre call's result: the error to show, or the value. Exactly one is set.
template <class T>
struct TheatreOutcome {
  std::optional<TheatreError> error;
  std::optional<T> value;
};

// The error of a theatre or billing refusal, or of a state error; none for
// any other failure, which is not the dialog's to show.
std::optional<TheatreError> theatreErrorOf(const std::exception_ptr& failure);

// Runs the call: those failures become the error; any other passes on. A
// call that returns nothing gives true.
template <class F>
TheatreOutcome<caught_detail::Held<std::invoke_result_t<F>>> runTheatre(F&& call) {
  return runCaught<TheatreOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                theatreErrorOf);
}

}  // namespace morvanta
