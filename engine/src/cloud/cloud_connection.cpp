/*
 * Builds the verifying TLS context and opens the connections that cloud requests run over.
 * connectToCloud turns the host into endpoints, tells the SSL handle which name or address to
 * expect, then connects and shakes hands against one absolute deadline. The stream handed in must
 * be built on a context from cloudTlsContext, since that is where peer verification is switched
 * on.
 */
#include "cloud/cloud_connection.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>

#include "cloud/tls_protocols.h"

namespace morvanta {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

namespace {

// The host as an IP address; none for a name.
std::optional<asio::ip::address> addressOf(const std::string& host) {
  // The error_code overload matters: a host such as "cloud.example.org" fails to parse as an
  // address, and that is the normal sign that it needs resolving, not an error to throw.
  boost::system::error_code ec;
  asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) return std::nullopt;
  return address;
}

}  // namespace

std::unique_ptr<asio::ssl::context> cloudTlsContext(const CloudSettings& settings) {
  auto tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  allowOnlyTls12AndLater(*tls);
  tls->set_default_verify_paths();
  if (settings.extraAnchor) tls->load_verify_file(settings.extraAnchor->string());
  // Without verify_peer a client handshake succeeds whatever the certificate check says, so the
  // host set in connectToCloud would decide nothing.
  tls->set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

std::string hostHeaderOf(const CloudSettings& settings) {
  return settings.port == 443 ? settings.host : settings.host + ":" + std::to_string(settings.port);
}

Task<void> connectToCloud(CloudStream& stream, const CloudSettings& settings,
                          std::chrono::steady_clock::time_point deadline, std::string& stage) {
  using namespace asio::experimental::awaitable_operators;
  const std::string& host = settings.host;
  const std::optional<asio::ip::address> address = addressOf(host);
  stage = "connecting to " + settings.origin;
  auto executor = stream.get_executor();
  tcp::resolver::results_type endpoints;
  if (address) {
    endpoints = tcp::resolver::results_type::create(tcp::endpoint(*address, settings.port), host,
                                                    std::to_string(settings.port));
  } else {
    tcp::resolver resolver(executor);
    // The lookup takes no deadline itself, so it races a timer and the loser is cancelled. Index 1
    // means the timer won; it is thrown as Beast's own timeout code so that callers test for one
    // code only.
    asio::steady_timer timer(executor, deadline);
    auto resolved = co_await (resolver.async_resolve(host, std::to_string(settings.port), use_awaitable) ||
                              timer.async_wait(use_awaitable));
    if (resolved.index() == 1) throw beast::system_error(beast::error::timeout);
    endpoints = std::get<0>(std::move(resolved));
  }

  SSL* ssl = stream.native_handle();
  // The certificate must name the host we asked for.
  if (address) {
    // Both branches must run before the handshake, which is where the check happens. The server
    // name extension carries names only, so an IP address is not sent in it.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }

  // This expiry covers the connect and the handshake together and stays on the stream after the
  // return, so a caller must set its own before the next operation.
  beast::get_lowest_layer(stream).expires_at(deadline);
  co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_awaitable);
  stage = "TLS handshake with " + settings.origin;
  co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
}

}  // namespace morvanta
