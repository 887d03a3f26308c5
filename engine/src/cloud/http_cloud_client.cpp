/*
 * Speaks the platform's HTTP API, with a new TLS connection for each request. The public calls
 * build a path and a body and go through send for JSON or raw for blobs; both sign with
 * signedRequest and exchange bytes in perform, while keyDirectory calls perform directly and
 * unsigned. Transport failures become CloudUnreachable in perform, and refusals become CloudError
 * above it. The clock ties requests together: the server times learned from answers correct the
 * timestamp signed into later requests.
 */
#include "cloud/http_cloud_client.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "cloud/cloud_connection.h"
#include "cloud/http_date.h"
#include "cloud/url_path.h"
#include "cloud/request_signing.h"
#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"

namespace morvanta {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

namespace {

// Answers are read whole into memory: a blob is at most 25 MiB.
constexpr std::uint64_t kBodyLimit = 32ull * 1024 * 1024;

// Only the device id is encoded here; rest is appended as it is, so callers must encode the ids
// they put into it.
std::string devicePath(const std::string& deviceId, std::string_view rest) {
  return "/api/v1/devices/" + pathSegment(deviceId) + std::string(rest);
}

}  // namespace

// One request before it goes on the wire. Path and query stay apart until perform joins them,
// which keeps the query out of the stage text in errors.
struct HttpCloudClient::Outgoing {
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When false, perform leaves the clock's offset alone whatever Date the answer carries.
  bool teachesClock = true;
};

struct HttpCloudClient::Answer {
  int status = 0;
  std::optional<std::string> contentType;
  std::string body;
};

// The context is built from the member settings_, as the parameter has been moved from by then;
// settings_ must therefore be declared before tls_ in the class.
HttpCloudClient::HttpCloudClient(asio::any_io_executor executor, CloudSettings settings, SystemClock& clock,
                                 CloudTimeouts timeouts)
    : executor_(std::move(executor)),
      settings_(std::move(settings)),
      clock_(clock),
      timeouts_(timeouts),
      tls_(cloudTlsContext(settings_)) {}

HttpCloudClient::~HttpCloudClient() = default;

HttpCloudClient::Outgoing HttpCloudClient::signedRequest(const DeviceIdentity& identity, std::string method,
                                                         std::string path, std::string device,
                                                         const std::string& bodyHash) {
  Outgoing out;
  // method and path are signed first and moved into the request afterwards; the other way round,
  // empty texts would be signed. The corrected time lets a device with a wrong clock stamp
  // requests close to the server's time once an answer has taught it the offset.
  out.headers = RequestSigning::headers(identity.signingKey(), method, path, std::move(device), formatTime(clock_.correctedNow()),
                                        nonces_.next(), bodyHash);
  out.method = std::move(method);
  out.path = std::move(path);
  return out;
}

// One exchange from connect to the last body byte. Any HTTP status is returned as an Answer; only
// transport failures throw.
Task<HttpCloudClient::Answer> HttpCloudClient::perform(Outgoing request) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + timeouts_.total;
  // Both limits count from the same start. With the defaults of 10 and 60 seconds, a connect that
  // takes 8 leaves 52 for the exchange; min keeps the connect inside a total that was set shorter.
  const auto connectDeadline = std::min(start + timeouts_.connect, deadline);
  std::string stage;
  try {
    CloudStream stream(executor_, *tls_);
    co_await connectToCloud(stream, settings_, connectDeadline, stage);

    stage = request.method + " " + request.path;
    // Replaces the connect deadline still on the stream. Being absolute, it bounds the write, the
    // header and the body together instead of starting over for each.
    beast::get_lowest_layer(stream).expires_at(deadline);
    http::request<http::string_body> out(http::string_to_verb(request.method),
                                         request.query.empty() ? request.path : request.path + "?" + request.query,
                                         11);
    out.set(http::field::host, hostHeaderOf(settings_));
    out.set(http::field::user_agent, "Morvanta");
    for (const auto& [name, value] : request.headers) out.set(name, value);
    out.body() = std::move(request.body);
    out.keep_alive(false);
    // Derives Content-Length from the body, so it must come after the body is set.
    out.prepare_payload();
    co_await http::async_write(stream, out, use_awaitable);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Beast's default for responses is too small for the largest blob. An answer over this limit
    // fails the read and surfaces as CloudUnreachable.
    parser.body_limit(kBodyLimit);
    // The header is read on its own so that the device time is taken right after the server's Date
    // arrives. Taken after a body that needs 5 seconds, it would put the offset 5 seconds off.
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
    const Instant received = clock_.deviceNow();
    const auto& header = parser.get();
    // Happens for every status, so even a refusal corrects the time for the next request. A
    // missing or unreadable Date leaves the offset as it was.
    if (request.teachesClock) {
      if (auto date = header.find(http::field::date); date != header.end()) {
        if (std::optional<Instant> serverTime = parseHttpDate(date->value())) clock_.learnOffset(*serverTime, received);
      }
    }
    co_await http::async_read(stream, buffer, parser, use_awaitable);

    Answer answer;
    answer.status = static_cast<int>(parser.get().result_int());
    if (auto type = parser.get().find(http::field::content_type); type != parser.get().end()) {
      answer.contentType = std::string(type->value());
    }
    answer.body = std::move(parser.get().body());
    // The answer is whole; a TLS close_notify would only add a round trip.
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
    co_return answer;
  } catch (const boost::system::system_error& e) {
    // stage names the step that failed, which gives causes such as "GET /api/v1/releases/manifest:
    // timed out".
    const bool timedOut = e.code() == beast::error::timeout;
    throw CloudUnreachable(stage + ": " + (timedOut ? std::string("timed out") : e.code().message()));
  }
}

// An empty body reads as an empty object. Malformed JSON and JSON of another kind, such as a list,
// both end in the same "bad_response" error, which keeps the answer's status; that is why the
// FormatError is swallowed.
Json HttpCloudClient::decode(const Answer& answer) {
  if (answer.body.empty()) return Json::object();
  try {
    Json object = parseJson(answer.body);
    if (object.is_object()) return object;
  } catch (const FormatError&) {
  }
  throw CloudError(answer.status, "bad_response", "expected a JSON object");
}

namespace {

// A member of the wrong type counts as missing, so an odd error body cannot hide the refusal
// behind a TypeError.
std::string textOr(const Json& object, const char* name, std::string fallback) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// An error answer's own "error" and "message", or stand-ins where they are missing.
CloudError refusal(int status, const Json& object, std::string fallbackMessage) {
  // A 503 with the body {} becomes the error code "http_503" with the fallback message.
  return CloudError(status, textOr(object, "error", "http_" + std::to_string(status)),
                    textOr(object, "message", std::move(fallbackMessage)));
}

}  // namespace

Task<Json> HttpCloudClient::send(const DeviceIdentity& identity, std::string method, std::string path,
                                 std::string device, std::optional<Json> body, std::string query) {
  // The body is serialised once, and this same text is hashed for the signature and sent, so the
  // two cannot differ. Without a body the hash is taken over an empty text.
  std::string text = body ? dumpJson(*body) : std::string();
  Outgoing request =
      signedRequest(identity, std::move(method), std::move(path), std::move(device), RequestSigning::bodyHash(text));
  request.query = std::move(query);
  request.headers.emplace_back("Accept", "application/json");
  if (body) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(text);
  Answer answer = co_await perform(std::move(request));
  if (answer.status == 204) co_return Json::object();
  // Decoding comes before the status check, so a 502 with an HTML page surfaces as "bad_response"
  // with status 502, not as "http_502".
  Json object = decode(answer);
  if (answer.status < 400) co_return object;
  // Comes after perform has learned from the Date header and replaces that offset, since the
  // newest answer wins; this text can carry fractions of a second, which an HTTP date cannot. The
  // is_string test keeps parseTime from raising TypeError, which is not caught here.
  if (auto serverTime = object.find("server_time"); serverTime != object.end() && serverTime->is_string()) {
    try {
      clock_.learnOffset(parseTime(*serverTime), clock_.deviceNow());
    } catch (const FormatError&) {
      // An unreadable time teaches nothing; the error itself still counts.
    }
  }
  // Nothing is sent again here; a corrected offset takes effect with the caller's next request.
  throw refusal(answer.status, object, "request failed");
}

// The blob counterpart of send: the body is not decoded and no status throws, because the callers
// read statuses differently, as getBlob does with 404.
Task<HttpCloudClient::RawAnswer> HttpCloudClient::raw(const DeviceIdentity& identity, std::string method,
                                                      std::string path, std::string device, std::optional<Bytes> body,
                                                      std::string contentType) {
  Bytes bytes = body ? std::move(*body) : Bytes();
  Outgoing request =
      signedRequest(identity, std::move(method), std::move(path), std::move(device), RequestSigning::bodyHash(bytes));
  // Moving the bytes out leaves the optional engaged, so this still tells whether a body was
  // given, even an empty one.
  if (body) request.headers.emplace_back("Content-Type", std::move(contentType));
  request.body.assign(bytes.begin(), bytes.end());
  Answer answer = co_await perform(std::move(request));
  co_return RawAnswer{answer.status, std::move(answer.contentType), Bytes(answer.body.begin(), answer.body.end())};
}

Task<EnrolResult> HttpCloudClient::enrol(const DeviceIdentity& identity, std::string pairingCode,
                                         HardwareFingerprint fingerprint, std::string hostname, std::string osBuild,
                                         std::string appVersion) {
  // Members one by one: GCC 12 mis-compiles braced JSON inside coroutines.
  Json body = Json::object();
  body["pairing_code"] = std::move(pairingCode);
  body["public_key"] = identity.publicKey();
  body["fingerprint"] = fingerprint.toJson();
  body["hostname"] = std::move(hostname);
  body["os_build"] = std::move(osBuild);
  body["app_version"] = std::move(appVersion);
  // The device has no id yet, so a fixed key id stands in its place; the answer brings the id that
  // the other calls take.
  Json answer = co_await send(identity, "POST", "/api/v1/enrol", DeviceIdentity::kEnrollingKeyId, std::move(body));
  co_return EnrolResult::fromJson(answer);
}

Task<DeviceStatus> HttpCloudClient::status(const DeviceIdentity& identity, std::string deviceId) {
  // deviceId is copied, not moved, here and in the calls like it: the order in which arguments are
  // evaluated is unspecified, and a move could empty it before devicePath reads it.
  Json answer = co_await send(identity, "GET", devicePath(deviceId, "/status"), deviceId);
  co_return DeviceStatus::fromJson(answer);
}

Task<LeaseRenewal> HttpCloudClient::renewLease(const DeviceIdentity& identity, std::string deviceId) {
  // Sends an empty JSON object, not an empty body, so a Content-Type goes along and the signed
  // hash covers that text.
  Json answer = co_await send(identity, "POST", devicePath(deviceId, "/lease/renew"), deviceId, Json::object());
  co_return LeaseRenewal::fromJson(answer);
}

Task<void> HttpCloudClient::ackCommand(const DeviceIdentity& identity, std::string deviceId, std::string commandId,
                                       std::optional<std::string> detail, std::string result) {
  Json body = Json::object();
  body["result"] = std::move(result);
  body["detail"] = textOrNull(detail);
  // The answer's content is ignored, but send still throws when the acknowledgement is refused.
  co_await send(identity, "POST", devicePath(deviceId, "/commands/" + pathSegment(commandId) + "/ack"), deviceId,
                std::move(body));
}

// Needs no identity, as the request carries no signature, and it leaves the clock's offset
// untouched.
Task<Json> HttpCloudClient::keyDirectory() {
  Outgoing request;
  request.method = "GET";
  request.path = "/.well-known/morvanta-keys.json";
  request.headers.emplace_back("Accept", "application/json");
  request.teachesClock = false;
  Answer answer = co_await perform(std::move(request));
  Json object = decode(answer);
  if (answer.status >= 400) throw refusal(answer.status, object, "the key directory was refused");
  co_return object;
}

Task<Bootstrap> HttpCloudClient::bootstrap(const DeviceIdentity& identity, std::string deviceId) {
  Json answer = co_await send(identity, "GET", devicePath(deviceId, "/bootstrap"), deviceId);
  co_return Bootstrap::fromJson(std::move(answer));
}

Task<PullResult> HttpCloudClient::pullEvents(const DeviceIdentity& identity, std::string deviceId,
                                             std::map<std::string, std::int64_t> watermarks) {
  // Starts as an object so that an empty map is sent as one; a default Json would be written as
  // null.
  Json since = Json::object();
  for (const auto& [device, seq] : watermarks) since[device] = seq;
  std::string text = dumpJson(since);
  std::string query = "since=" + B64::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) +
                      "&limit=200";
  Json answer = co_await send(identity, "GET", devicePath(deviceId, "/events"), deviceId, std::nullopt, query);
  PullResult result = PullResult::fromJson(answer);
  result.restamps.clear();  // the cloud's corrections arrive as the events' server times
  co_return result;
}

Task<PushResult> HttpCloudClient::pushEvents(const DeviceIdentity& identity, std::string deviceId,
                                             std::vector<EventEnvelope> envelopes) {
  // Starts as a list for the same reason: no envelopes must give [], not null.
  Json events = Json::array();
  for (const EventEnvelope& envelope : envelopes) events.push_back(envelope.toJson());
  Json body = Json::object();
  body["events"] = std::move(events);
  Json answer = co_await send(identity, "POST", devicePath(deviceId, "/events"), deviceId, std::move(body));
  co_return PushResult::fromJson(answer);
}

Task<std::optional<BlobBytes>> HttpCloudClient::getBlob(const DeviceIdentity& identity, std::string deviceId,
                                                        std::string sha256) {
  RawAnswer answer = co_await raw(identity, "GET", devicePath(deviceId, "/blobs/" + pathSegment(sha256)), deviceId);
  // A missing blob is an ordinary result, so it must be picked out before the general check below
  // turns 404 into an error.
  if (answer.status == 404) co_return std::nullopt;
  if (answer.status > 399) throw CloudError(answer.status, "blob_refused", "blob fetch refused");
  co_return BlobBytes{std::move(answer.body), answer.contentType.value_or("application/octet-stream")};
}

Task<bool> HttpCloudClient::putBlob(const DeviceIdentity& identity, std::string deviceId, std::string sha256,
                                    Bytes bytes, std::string mediaType) {
  RawAnswer answer = co_await raw(identity, "PUT", devicePath(deviceId, "/blobs/" + pathSegment(sha256)), deviceId,
                                  std::move(bytes), std::move(mediaType));
  // Stricter than getBlob: any status but these two throws. Both calls use a fixed error code and
  // message, as raw does not decode the platform's own.
  if (answer.status != 200 && answer.status != 201) {
    throw CloudError(answer.status, "blob_refused", "blob upload refused");
  }
  co_return true;
}

Task<IssuedBlock> HttpCloudClient::requestNumberBlock(const DeviceIdentity& identity, std::string deviceId,
                                                      std::string series, std::int64_t size) {
  Json body = Json::object();
  body["series"] = std::move(series);
  body["size"] = size;
  Json answer = co_await send(identity, "POST", devicePath(deviceId, "/number-blocks"), deviceId, std::move(body));
  // A refusal has thrown in send by now, so this only reads the block; an answer without one
  // raises TypeError.
  co_return issuedBlockFromAnswer(answer, "cloud");
}

// The path names no device, so the id travels only in the signed headers. The "no_release" refusal
// leaves here as a CloudError, which CloudReleaseSource::fetchManifest turns into none.
Task<Json> HttpCloudClient::releaseManifest(const DeviceIdentity& identity, std::string deviceId) {
  co_return co_await send(identity, "GET", "/api/v1/releases/manifest", deviceId);
}

}  // namespace morvanta
