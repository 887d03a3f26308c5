#pragma once

// The value of a call for the run wrappers of the UI models: what it
// returns, or true for a call that returns nothing.

#include <type_traits>

namespace morvanta {

template <class F>
using CallValue = std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, bool, std::invoke_result_t<F>>;

template <class F>
CallValue<F> callValue(F& call) {
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    call();
    return true;
  } else {
    return call();
  }
}

}  // namespace morvanta
