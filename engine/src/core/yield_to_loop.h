#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/task.h"

namespace morvanta {

// Gives the loop its turn: timers, input and the screens run before the next step.
inline Task<void> yieldToLoop() {
  auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(executor, boost::asio::use_awaitable);
}

}  // namespace morvanta
