#pragma once

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <variant>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

namespace morvanta::test {

// A loopback port kept for one test while it lives. A port the kernel hands
// out for port 0 and the test lets go is soon handed again, to another test's
// outgoing connection or listener; a kept port comes from below the kernel's
// ephemeral range, where it hands nothing out, and the same number is held
// in the other protocol for the test's life so that tests running side by
// side do not choose it too. The number is free in the protocol asked for:
// the test binds it there itself, or gives it to what it tests.
class KeptPort {
 public:
  enum class Protocol { tcp, udp };

  KeptPort(boost::asio::io_context& io, Protocol protocol) {
    static std::mt19937 pick{std::random_device{}()};
    const int below = lowestEphemeralPort();
    const int first = std::max(1024, below - 12000);
    const auto loopback = boost::asio::ip::address_v4::loopback();
    for (int tries = 0; tries < 4000; ++tries) {
      const auto port = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(first, below - 1)(pick));
      boost::system::error_code error;
      boost::asio::ip::tcp::socket tcp(io);
      boost::asio::ip::udp::socket udp(io);
      // The token in the other protocol first: taken means another test has it.
      if (protocol == Protocol::tcp) {
        udp.open(boost::asio::ip::udp::v4(), error);
        if (!error) udp.bind({loopback, port}, error);
      } else {
        tcp.open(boost::asio::ip::tcp::v4(), error);
        if (!error) tcp.bind({loopback, port}, error);
      }
      if (error) continue;
      // Then the port itself, let go at once: taken means something of the
      // machine's has it.
      if (protocol == Protocol::tcp) {
        boost::asio::ip::tcp::socket probe(io);
        probe.open(boost::asio::ip::tcp::v4(), error);
        if (!error) probe.bind({loopback, port}, error);
      } else {
        boost::asio::ip::udp::socket probe(io);
        probe.open(boost::asio::ip::udp::v4(), error);
        if (!error) probe.bind({loopback, port}, error);
      }
      if (error) continue;
      port_ = port;
      if (protocol == Protocol::tcp) token_.emplace<boost::asio::ip::udp::socket>(std::move(udp));
      else token_.emplace<boost::asio::ip::tcp::socket>(std::move(tcp));
      return;
    }
    throw std::runtime_error("no free loopback port below the ephemeral range");
  }

  std::uint16_t port() const { return port_; }

 private:
  static int lowestEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;
    if (!(range >> low) || low <= 2048) low = 32768;
    return low;
  }

  std::uint16_t port_ = 0;
  std::variant<std::monostate, boost::asio::ip::udp::socket, boost::asio::ip::tcp::socket> token_;
};

}  // namespace morvanta::test
