#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/task.h"

namespace morvanta::test {

// Runs the io_context until the task is done (servers on the same context
// keep running meanwhile), then gives its result or raises its failure.
template <class T>
T runTask(boost::asio::io_context& io, Task<T> task) {
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  bool done = false;
  // Results are kept here rather than handed to co_spawn, which would need
  // them to be default-constructible.
  auto body = [&](Task<T> t) -> Task<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(t);
    } else {
      result.emplace(co_await std::move(t));
    }
  };
  boost::asio::co_spawn(io, body(std::move(task)), [&](std::exception_ptr e) {
    failure = e;
    done = true;
    io.stop();
  });
  io.restart();
  io.run();
  io.restart();
  if (!done) throw std::logic_error("the io_context ran out of work before the task finished");
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace morvanta::test
