/*
 * Speaks signed HTTPS to one hub or peer on the local network, with a new connection for each
 * request. The public calls build a path and body and go through send for JSON or rawRequest for
 * bytes; both sign the request and pass it to perform, which connects and completes the TLS
 * handshake before exchange writes the request and reads the answer. Connection trouble up to the
 * answer's header is raised as TierUnreachable, and a refusal by the other side as TierRefused.
 * Calls that would hand something to a peer or ask it for numbers return an empty result without
 * connecting.
 */
#include "sync/lan_sync_target.h"

#include <openssl/ssl.h>

#include <boost/optional.hpp>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "cloud/cloud_records.h"
#include "cloud/request_signing.h"
#include "cloud/url_path.h"
#include "core/errors.h"
#include "core/json.h"

namespace morvanta::inline sync {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using SteadyClock = std::chrono::steady_clock;

namespace {

// JSON answers and blobs are read whole; a blob is at most 25 MiB.
constexpr std::uint64_t kBodyLimit = 32ull * 1024 * 1024;

// A value that is there but not a string also gives the fallback, so an oddly shaped error answer
// still yields a usable TierRefused.
std::string textOr(const Json& object, const char* name, std::string fallback) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

std::string statusText(int status) { return "status " + std::to_string(status); }

}  // namespace

// One request between signing and sending. The query is held apart because the path is signed as
// it stands; exchange joins the two on the request line.
struct LanSyncTarget::Outgoing {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

LanSyncTarget::LanSyncTarget(asio::any_io_executor executor, SyncTier tier, std::string address, std::uint16_t port,
                             const DeviceIdentity& identity, std::string deviceId, const Clock& clock,
                             Tls tls, LanTimeouts timeouts)
    : executor_(std::move(executor)),
      tier_(tier),
      address_(std::move(address)),
      port_(port),
      identity_(identity),
      deviceId_(std::move(deviceId)),
      clock_(clock),
      tls_(std::move(tls)),
      timeouts_(timeouts) {}

LanSyncTarget::~LanSyncTarget() = default;

// The stage says which step was under way, giving texts such as "GET /v1/events/since: timed out".
TierUnreachable LanSyncTarget::unreachable(const std::string& stage, const boost::system::system_error& e) const {
  return TierUnreachable(tier_, stage + ": " + (e.code() == beast::error::timeout ? "timed out" : e.code().message()));
}

// Uses the TLS host name and not the address, so the Host header agrees with the name the
// certificate is checked for.
std::string LanSyncTarget::hostHeader() const { return tls_.hostName + ":" + std::to_string(port_); }

std::string LanSyncTarget::baseAddress() const { return "https://" + hostHeader(); }

LanSyncTarget::Outgoing LanSyncTarget::signedRequest(std::string method, std::string path,
                                                     const std::string& bodyHash) {
  Outgoing out;
  // Has to run before method and path are moved away below. Time and nonce are drawn here, so a
  // repeated request should be built anew and not sent twice from one Outgoing.
  out.headers = RequestSigning::headers(identity_.signingKey(), method, path, deviceId_, formatTime(clock_.correctedNow()),
                                        nonces_.next(), bodyHash);
  out.method = std::move(method);
  out.path = std::move(path);
  return out;
}

template <class Stream>
Task<LanSyncTarget::RawAnswer> LanSyncTarget::exchange(Stream& stream, Outgoing& request,
                                                       SteadyClock::time_point openBy, const ChunkSeen& chunkSeen) {
  auto& socket = beast::get_lowest_layer(stream);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // An empty optional lifts the limit altogether. A caller that passes chunkSeen therefore takes
  // over the decision when a body is too long.
  parser.body_limit(chunkSeen ? boost::optional<std::uint64_t>() : boost::optional<std::uint64_t>(kBodyLimit));
  std::string stage = request.method + " " + request.path;
  try {
    http::request<http::string_body> out(http::string_to_verb(request.method),
                                         request.query.empty() ? request.path : request.path + "?" + request.query,
                                         11);
    out.set(http::field::host, hostHeader());
    out.set(http::field::user_agent, "Morvanta");
    for (const auto& [name, value] : request.headers) out.set(name, value);
    out.body() = std::move(request.body);
    // perform opens a stream for each request and does not reuse it, so the server is told not to
    // hold the connection open.
    out.keep_alive(false);
    // Derives Content-Length from the body, so the body must already be in place.
    out.prepare_payload();
    // Sending still counts against the deadline shared with connecting and the handshake; the
    // answer then gets a time allowance of its own.
    socket.expires_at(openBy);
    co_await http::async_write(stream, out, use_awaitable);
    stage = "waiting for the answer to " + stage;
    socket.expires_after(timeouts_.answer);
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
  } catch (const boost::system::system_error& e) {
    throw unreachable(stage, e);
  }

  // The body's own failures are not the tier's reachability: they pass on.
  while (!parser.is_done()) {
    // Renewed before each read, so a long download may take any total time as long as no single
    // read waits longer than the answer timeout.
    socket.expires_after(timeouts_.answer);
    co_await http::async_read_some(stream, buffer, parser, use_awaitable);
    // The callback gets the total received so far, not the size of the latest piece. When it
    // returns false, reading stops and the partial body is returned like a normal answer, so that
    // caller has to look at the length.
    if (chunkSeen && !chunkSeen(parser.get().body().size())) break;
  }
  RawAnswer answer;
  answer.status = static_cast<int>(parser.get().result_int());
  if (auto type = parser.get().find(http::field::content_type); type != parser.get().end()) {
    answer.contentType = std::string(type->value());
  }
  const std::string& body = parser.get().body();
  answer.body.assign(body.begin(), body.end());
  boost::system::error_code ignored;
  // An error here no longer matters, since status, type and body have already been copied out.
  socket.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return answer;
}

Task<LanSyncTarget::RawAnswer> LanSyncTarget::perform(Outgoing request, ChunkSeen chunkSeen) {
  const auto start = SteadyClock::now();
  const auto openBy = start + timeouts_.open;
  // Connecting has its own limit but cannot outlast the overall one. With connect at 3 s and open
  // at 10 s, the connection must stand after 3 s and the request be sent after 10 s; a connect
  // limit of 12 s would be cut to 10 s.
  const auto connectBy = std::min(start + timeouts_.connect, openBy);
  std::string stage = "connecting to " + address_ + ":" + std::to_string(port_);
  boost::system::error_code bad;
  // make_address parses numeric addresses and looks up no names, so a host name ends as
  // TierUnreachable before a socket is opened.
  const tcp::endpoint endpoint(asio::ip::make_address(address_, bad), port_);
  if (bad) throw TierUnreachable(tier_, stage + ": " + bad.message());

  beast::ssl_stream<beast::tcp_stream> stream(executor_, *tls_.context);
  SSL* ssl = stream.native_handle();
  // The name the server is asked for and must carry; the address only routes.
  SSL_set_tlsext_host_name(ssl, tls_.hostName.c_str());
  SSL_set1_host(ssl, tls_.hostName.c_str());
  // The host name set above is checked as part of peer verification, so it needs this mode, and
  // all three settings must precede the handshake. A certificate that does not fit makes the
  // handshake fail and so surfaces as TierUnreachable.
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  try {
    beast::get_lowest_layer(stream).expires_at(connectBy);
    co_await beast::get_lowest_layer(stream).async_connect(endpoint, use_awaitable);
    stage = "TLS handshake with " + tls_.hostName;
    beast::get_lowest_layer(stream).expires_at(openBy);
    co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);
  } catch (const boost::system::system_error& e) {
    throw unreachable(stage, e);
  }
  // Awaited here and not handed on, because stream, request and chunkSeen are passed by reference
  // and live in this coroutine's frame.
  co_return co_await exchange(stream, request, openBy, chunkSeen);
}

Task<Json> LanSyncTarget::send(std::string method, std::string path, std::optional<Json> body, std::string query) {
  // Serialised once, so that the hash in the signature and the body on the wire come from the same
  // text. Without a body the hash is that of an empty string.
  std::string text = body ? dumpJson(*body) : std::string();
  Outgoing request = signedRequest(std::move(method), std::move(path), RequestSigning::bodyHash(text));
  request.query = std::move(query);
  request.headers.emplace_back("Accept", "application/json");
  if (body) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(text);
  RawAnswer answer = co_await perform(std::move(request), {});
  // An empty answer counts as an empty object. A bare 503 thus becomes a TierRefused with the
  // error "http_503" and the message "refused".
  Json object = Json::object();
  if (!answer.body.empty()) {
    object = parseJson(std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
    if (!object.is_object()) throw FormatError("expected a JSON object");
  }
  if (answer.status < 400) co_return object;
  throw TierRefused(tier_, textOr(object, "error", "http_" + std::to_string(answer.status)),
                    textOr(object, "message", "refused"));
}

// Unlike send, this returns the status as it came and raises no TierRefused, so each caller has to
// judge it.
Task<LanSyncTarget::RawAnswer> LanSyncTarget::rawRequest(std::string method, std::string path,
                                                         std::optional<Bytes> body, std::string contentType,
                                                         ChunkSeen chunkSeen) {
  Bytes bytes = body ? std::move(*body) : Bytes();
  Outgoing request = signedRequest(std::move(method), std::move(path), RequestSigning::bodyHash(bytes));
  if (body) request.headers.emplace_back("Content-Type", std::move(contentType));
  request.body.assign(bytes.begin(), bytes.end());
  co_return co_await perform(std::move(request), std::move(chunkSeen));
}

// ---- the sync tier ----

Task<PullResult> LanSyncTarget::pull(std::map<std::string, std::int64_t> watermarks) {
  std::string query = "since=" + encodeSince(watermarks) + "&limit=200";
  Json answer = co_await send("GET", "/v1/events/since", std::nullopt, std::move(query));
  co_return PullResult::fromJson(answer);
}

Task<PushResult> LanSyncTarget::push(std::vector<EventEnvelope> events) {
  // Nothing is pushed to a peer; the empty result comes back without a connection.
  if (tier_ == SyncTier::peer) co_return PushResult{};
  Json list = Json::array();
  for (const EventEnvelope& e : events) list.push_back(e.toJson());
  Json body = Json::object();
  body["events"] = std::move(list);
  Json answer = co_await send("POST", "/v1/events", std::move(body));
  co_return PushResult::fromJson(answer);
}

Task<std::optional<BlobBytes>> LanSyncTarget::getBlob(std::string sha256) {
  RawAnswer answer = co_await rawRequest("GET", "/v1/blobs/" + pathSegment(sha256));
  // Tested before the general refusal, because a tier that does not hold the blob is an ordinary
  // outcome. Comparing the bytes with the name is left to the caller, as BlobStore::receive does.
  if (answer.status == 404) co_return std::nullopt;
  if (answer.status >= 400) throw TierRefused(tier_, "blob_refused", statusText(answer.status));
  co_return BlobBytes{std::move(answer.body), answer.contentType.value_or("application/octet-stream")};
}

Task<bool> LanSyncTarget::putBlob(std::string sha256, Bytes bytes, std::string mediaType) {
  // False means nothing was sent, whereas a tier that refuses the upload raises TierRefused.
  if (tier_ == SyncTier::peer) co_return false;
  RawAnswer answer =
      co_await rawRequest("PUT", "/v1/blobs/" + pathSegment(sha256), std::move(bytes), std::move(mediaType));
  if (answer.status != 200 && answer.status != 201) {
    throw TierRefused(tier_, "blob_refused", statusText(answer.status));
  }
  co_return true;
}

Task<std::optional<IssuedBlock>> LanSyncTarget::requestBlock(std::string series, std::int64_t size) {
  if (tier_ == SyncTier::peer) co_return std::nullopt;
  Json body = Json::object();
  body["series"] = std::move(series);
  body["size"] = size;
  Json answer = co_await send("POST", "/v1/devices/" + pathSegment(deviceId_) + "/number-blocks", std::move(body));
  auto block = answer.find("block");
  // An answer without a block object means that no numbers were handed out, which is not an error.
  // The whole answer goes to the conversion, with "hub" as the issuer when it names none.
  if (block == answer.end() || !block->is_object()) co_return std::nullopt;
  co_return issuedBlockFromAnswer(answer, "hub");
}

// ---- the relayed release ----

Task<std::optional<Json>> LanSyncTarget::releaseManifest() {
  bool noRelease = false;
  Json manifest;
  try {
    manifest = co_await send("GET", "/v1/releases/manifest");
  } catch (const TierRefused& e) {
    // This one code means there is no release to offer; other refusals are passed on so that they
    // are not mistaken for it.
    if (e.error() != "no_release") throw;
    noRelease = true;
  }
  if (noRelease) co_return std::nullopt;
  co_return manifest;
}

Task<std::optional<Bytes>> LanSyncTarget::releaseFile(
    std::string fileName, std::function<void(std::int64_t soFar, std::int64_t expected)> progress,
    std::int64_t expectedSize) {
  // Passing this callback lifts the fixed body limit, so the comparison at its end is what bounds
  // the download. With 1000 bytes expected, a total of 1400 is still reported to progress, then
  // reading stops and the 1400 bytes are returned; the caller can tell by the size.
  ChunkSeen seen = [progress, expectedSize](std::size_t received) {
    const auto soFar = static_cast<std::int64_t>(received);
    if (progress) progress(soFar, expectedSize);
    return soFar <= expectedSize;
  };
  RawAnswer answer = co_await rawRequest("GET", "/v1/releases/" + pathSegment(fileName), std::nullopt, {}, seen);
  if (answer.status == 404) co_return std::nullopt;
  if (answer.status >= 400) throw TierRefused(tier_, "release_refused", statusText(answer.status));
  co_return std::move(answer.body);
}

}  // namespace morvanta::sync
