/*
 * Accepts connections one after another on a free loopback port and gathers what they send into
 * one buffer. It moves only while the given io_context is being run.
 */
#pragma once

#include <array>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/task.h"
#include "core/types.h"

namespace morvanta::test {

// A thermal printer on loopback: keeps every byte of every connection.
class ListeningPrinter {
 public:
  explicit ListeningPrinter(boost::asio::io_context& io)
      : acceptor_(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    boost::asio::co_spawn(io, serve(), boost::asio::detached);
  }
  // Closing the acceptor ends a pending accept with an error, on which the coroutine returns.
  ~ListeningPrinter() { acceptor_.close(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::shared_ptr<Bytes> received = std::make_shared<Bytes>();
  std::shared_ptr<int> jobs = std::make_shared<int>(0);

 private:
  Task<void> serve() {
    // The coroutine holds its own shares of the buffer and the counter.
    auto received = this->received;
    auto jobs = this->jobs;
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor_.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return;
      std::array<std::uint8_t, 65536> buffer{};
      for (;;) {
        const std::size_t n = co_await socket.async_read_some(
            boost::asio::buffer(buffer), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        // Appended before the error is looked at; at end of stream n is 0 and nothing is added.
        received->insert(received->end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        if (ec) break;
      }
      // Counted once the connection has ended, so a job's bytes are all in received by then.
      ++*jobs;
    }
  }
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace morvanta::test
