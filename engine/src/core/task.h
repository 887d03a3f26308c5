#pragma once

#include <boost/asio/awaitable.hpp>

namespace morvanta {

// An asynchronous step on the engine's io_context (a C++20 coroutine).
template <class T>
using Task = boost::asio::awaitable<T>;

}  // namespace morvanta
