// What a LAN client sends the hub's server: the request head as the HTTP
// layer reads it, then the path, query and since that the routes read, and
// the subject of a client certificate.
#include <cstdint>
#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "core/errors.h"
#include "hub/lan_request.h"
#include "sync/sync_results.h"

using namespace morvanta;
namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto device = LanRequest::deviceIdFromSubject(text)) {
    if (device->empty() || device->find_first_of("/,") != std::string::npos) __builtin_trap();
  }

  http::request_parser<http::string_body> parser;
  parser.header_limit(16 * 1024);
  parser.body_limit(LanRequest::kJsonBodyLimit);
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;

  const auto& request = parser.get();
  const LanRequest::Target target = LanRequest::splitTarget(request.target());
  const std::string_view method = request.method_string();
  const LanRequest::Match match = LanRequest::match(method, target.path);
  if (match.route != LanRequest::Route::none && match.segment.find('/') != std::string::npos) __builtin_trap();
  (void)LanRequest::bodyLimit(method, target.path);
  (void)LanRequest::openWithoutCertificate(target.path);
  int limit = pullLimit(LanRequest::queryValue(target.query, "limit"));
  if (limit < 1 || limit > 200) __builtin_trap();
  if (auto since = LanRequest::queryValue(target.query, "since"); since && !since->empty()) {
    try {
      (void)decodeSince(*since);
    } catch (const FormatError&) {
    }
  }
  return 0;
}
