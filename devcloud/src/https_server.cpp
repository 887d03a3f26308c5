/*
 * Accepts TLS connections on loopback and answers one HTTP request on each through the handler.
 * The constructor binds and listens before it starts the accept loop, and that loop spawns a
 * serve() coroutine for each socket it takes. The loop and the connections hold the shared State,
 * with the acceptor, the TLS context and the handler, so a running connection does not depend on
 * the HttpsServer object. stop() only closes the acceptor, which ends the loop and leaves running
 * connections alone.
 */
#include "https_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "cloud/tls_protocols.h"

namespace morvanta::devcloud {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

namespace {

constexpr std::chrono::seconds kReadLimit{30};

}  // namespace

struct HttpsServer::State {
  State(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls, HttpHandler handler)
      : acceptor(executor), tls(std::move(tls)), handler(std::move(handler)) {}
  tcp::acceptor acceptor;
  std::shared_ptr<asio::ssl::context> tls;
  HttpHandler handler;
};

namespace {

Task<void> serve(std::shared_ptr<HttpsServer::State> state, tcp::socket socket);

}  // namespace

HttpsServer::HttpsServer(asio::any_io_executor executor, std::shared_ptr<asio::ssl::context> tls, std::uint16_t port,
                         HttpHandler handler)
    : state_(std::make_shared<State>(executor, std::move(tls), std::move(handler))) {
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // Read back after binding, because with port 0 the system picks the number.
  port_ = state_->acceptor.local_endpoint().port();
  asio::co_spawn(
      executor,
      [state = state_]() -> Task<void> {
        for (;;) {
          boost::system::error_code ec;
          tcp::socket socket = co_await state->acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
          // Closing the acceptor aborts a pending accept. The is_open() test also catches an
          // accept that completed just before the close; its socket is dropped unserved.
          if (ec == asio::error::operation_aborted || !state->acceptor.is_open()) co_return;
          if (ec) continue;
          asio::co_spawn(state->acceptor.get_executor(), serve(state, std::move(socket)), asio::detached);
        }
      },
      asio::detached);
}

HttpsServer::~HttpsServer() { stop(); }

void HttpsServer::stop() {
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
}

namespace {

Task<void> serve(std::shared_ptr<HttpsServer::State> state, tcp::socket socket) {
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *state->tls);
  try {
    // One 30-second limit spans the handshake and the read of the whole request, since it is not
    // renewed between them.
    beast::get_lowest_layer(stream).expires_after(kReadLimit);
    co_await stream.async_handshake(asio::ssl::stream_base::server, use_awaitable);
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // A body above 32 MiB makes the read throw, so the connection ends without a response.
    parser.body_limit(32ull * 1024 * 1024);
    co_await http::async_read(stream, buffer, parser, use_awaitable);
    // The limit is lifted while the handler runs, then set afresh for the write.
    beast::get_lowest_layer(stream).expires_never();
    HttpResponse response = co_await state->handler(parser.release());
    response.keep_alive(false);
    response.prepare_payload();
    beast::get_lowest_layer(stream).expires_after(kReadLimit);
    co_await http::async_write(stream, response, use_awaitable);
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
  } catch (const std::exception&) {
    // A client that went away or failed its handshake: nothing to answer.
  }
}

}  // namespace

std::shared_ptr<asio::ssl::context> serverTls(const std::string& certPem, const std::string& keyPem) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  allowOnlyTls12AndLater(*tls);
  tls->use_certificate_chain(asio::buffer(certPem));
  tls->use_private_key(asio::buffer(keyPem), asio::ssl::context::pem);
  return tls;
}

}  // namespace morvanta::devcloud
