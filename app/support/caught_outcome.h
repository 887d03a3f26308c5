#pragma once

// A UI model's call run into an outcome a dialog can show: the refusals the
// area's `errorOf` recognises become `error`, its value `value`; any other
// failure passes on to the guarded call, which shows it as a message.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/task.h"
#include "support/call_value.h"

namespace morvanta {

namespace caught_detail {
template <class T>
using Held = std::conditional_t<std::is_void_v<T>, bool, T>;
}

// `Outcome` has `error` and `value`; a call that returns nothing gives true.
template <class Outcome, class F, class ErrorOf>
Outcome runCaught(F&& call, const ErrorOf& errorOf) {
  Outcome out;
  try {
    out.value.emplace(callValue(call));
  } catch (...) {
    auto error = errorOf(std::current_exception());
    if (!error) throw;
    out.error = std::move(*error);
  }
  return out;
}

// The same for a call that runs on the engine loop.
template <class Outcome, class T, class ErrorOf>
Task<Outcome> runCaughtTask(Task<T> task, ErrorOf errorOf) {
  Outcome out;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out.value = true;
    } else {
      out.value.emplace(co_await std::move(task));
    }
  } catch (...) {
    auto error = errorOf(std::current_exception());
    if (!error) throw;
    out.error = std::move(*error);
  }
  co_return out;
}

}  // namespace morvanta
