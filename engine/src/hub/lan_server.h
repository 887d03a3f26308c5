#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "hub/server_backend.h"
#include "hub/server_refusal.h"

namespace boost::asio::ssl {
class context;
}

namespace morvanta::inline hub {

// This device's TLS material, from the secure store's "tls.cert_pem",
// "tls.key_pem" and "tls.ca_root_pem". The LAN tier runs over TLS only: a
// device without all three neither serves nor uses it.
struct TlsConfig {
  std::string certificateChain;  // PEM; names this device's LAN host name
  std::string privateKey;        // PEM
  std::string caRoot;            // PEM of the facility's CA, the only authority trusted for peers

  // The server's context: own chain and key, the CA root as the only trusted
  // certificate and the only authority named to clients. Raises when the
  // material does not load.
  std::shared_ptr<boost::asio::ssl::context> toContext() const;
  // The LAN client's: own chain and key presented, the CA root as the only
  // trusted certificate, none of the platform's roots.
  std::shared_ptr<boost::asio::ssl::context> clientContext() const;
};

struct LanServerLimits {
  // From accepting a connection until its request has been read whole: a
  // client that dribbles its request (or never finishes it) is dropped.
  std::chrono::milliseconds requestTimeout{30'000};
  // For each piece of the answer to be taken by the client.
  std::chrono::milliseconds answerTimeout{30'000};
  // Connections beyond this many open ones are closed at once.
  std::size_t maxConnections = 64;
  // For the TLS handshake, within the request's own time: a bare TCP
  // connection holds a place no longer than this.
  std::chrono::milliseconds handshakeTimeout{10'000};
  // Connections from one address beyond this many are closed at once, so
  // that one neighbour cannot take every place.
  std::size_t maxPerPeer = 16;
};

// The hub's HTTPS interface on the LAN. Every client is asked for a
// certificate of the facility's CA; apart from /time, /v1/hello and
// /v1/enrol a request needs one naming a device, and the data routes need a
// signed request by that device. One request per connection.
class EmbeddedServer {
 public:
  // Nonces are remembered this long, the window a signed timestamp may be off.
  static constexpr std::chrono::seconds kSkewWindow{300};

  // bindAddress: "0.0.0.0" on the LAN; tests give "127.0.0.1". Port 0 takes a
  // free one. The backend must outlive the server.
  EmbeddedServer(boost::asio::any_io_executor executor, ServerBackend& backend, TlsConfig tls,
                 std::string bindAddress, std::uint16_t port, LanServerLimits limits = {});
  ~EmbeddedServer();
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  // Listens; a bind failure or TLS material that does not load is raised.
  void start();
  // Closes the listener and drops open connections; nothing when stopped.
  void stop();
  bool running() const;
  // The listening port; the configured one while stopped.
  std::uint16_t boundPort() const;
  std::size_t openConnections() const;

  struct State;  // shared with the connections, which may outlive a stop

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvanta::hub
