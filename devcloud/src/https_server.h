#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "core/task.h"

namespace morvanta::devcloud {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;
using HttpHandler = std::function<Task<HttpResponse>(HttpRequest)>;

// HTTPS on 127.0.0.1 only, one request per connection. The handler may take
// as long as it likes; the server stays open for other connections.
class HttpsServer {
 public:
  // Port 0 takes a free port.
  HttpsServer(boost::asio::any_io_executor executor, std::shared_ptr<boost::asio::ssl::context> tls,
              std::uint16_t port, HttpHandler handler);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops accepting; connections in progress finish.
  void stop();

  struct State;  // shared with the connections, which may outlive the server

 private:
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

// A server context from a PEM certificate chain and its PEM private key.
std::shared_ptr<boost::asio::ssl::context> serverTls(const std::string& certPem, const std::string& keyPem);

}  // namespace morvanta::devcloud
