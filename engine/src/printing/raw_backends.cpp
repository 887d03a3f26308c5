/*
 * Sends one finished byte sequence to a network printer over TCP and waits until the printer's
 * side has acknowledged it. Failures on the way are gathered as a text, the socket is closed, and
 * then a single PrintRefused is raised.
 */
#include "printing/raw_backends.h"

#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "core/text.h"
#include "printing/print_types.h"

namespace morvanta::inline printing {

namespace asio = boost::asio;
using asio::ip::tcp;

// "till:9101" gives host "till" and port 9101; "till" alone keeps 9100. With "a:b:9101" the host
// is "a" and the port 9101, the middle part being dropped.
PrinterAddress PrinterAddress::parse(std::string_view text) {
  PrinterAddress out;
  const std::size_t first = text.find(':');
  out.host = trimWhiteSpace(text.substr(0, first));
  if (first != std::string_view::npos) {
    const std::string port = trimWhiteSpace(text.substr(text.rfind(':') + 1));
    if (const std::optional<std::int64_t> value = readSignedDigits(port)) out.port = *value;
  }
  return out;
}

namespace {

struct NotAnswered {
  std::string error;
};

}  // namespace

Task<void> EscPosNetworkBackend::printRaw(Bytes bytes, std::string address) {
  const PrinterAddress target = PrinterAddress::parse(address);
  const auto refuse = [&](const std::string& error) {
    return PrintRefused("The printer at " + target.host + ":" + std::to_string(target.port) + " did not answer (" +
                        error + "). Check that it is on and on the network, or choose another printer in System / " +
                        "Devices.");
  };
  // Checked before connecting, as the parser accepts numbers that are no port, such as -1 or
  // 70000.
  if (target.port < 0 || target.port > 65535) throw refuse("the port is outside 0 to 65535");

  // Fixed before the name lookup, so time spent there is taken from what is left for connecting.
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  boost::beast::tcp_stream stream(executor_);
  std::optional<std::string> failure;
  try {
    tcp::resolver resolver(executor_);
    stream.expires_at(deadline);
    const auto endpoints =
        co_await resolver.async_resolve(target.host, std::to_string(target.port), asio::use_awaitable);
    co_await stream.async_connect(endpoints, asio::use_awaitable);
    // The flush has its own time-out from here.
    const auto flushBy = std::chrono::steady_clock::now() + timeout_;
    stream.expires_at(flushBy);
    co_await asio::async_write(stream, asio::buffer(bytes), asio::use_awaitable);
    stream.expires_never();
    // Written means in the kernel's buffer; flushed means the printer has
    // acknowledged every byte.
    asio::steady_timer wait(executor_);
    for (;;) {
      int unsent = 0;
      // On a TCP socket this counts the bytes not yet acknowledged, including those already sent;
      // zero ends the wait.
      if (::ioctl(stream.socket().native_handle(), SIOCOUTQ, &unsent) != 0 || unsent <= 0) break;
      if (std::chrono::steady_clock::now() >= flushBy) throw NotAnswered{"timed out waiting for the printer to take the data"};
      // The short sleep gives the executor back to other work between two looks at the queue.
      wait.expires_after(std::chrono::milliseconds(10));
      co_await wait.async_wait(asio::use_awaitable);
    }
  } catch (const boost::system::system_error& e) {
    failure = e.code() == boost::beast::error::timeout ? std::string("timed out") : e.code().message();
  } catch (const NotAnswered& e) {
    failure = e.error;
  }
  // Error codes are taken and dropped here, so a socket that never connected cannot throw and hide
  // the real failure.
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
  if (failure) throw refuse(*failure);
}

}  // namespace morvanta::printing
