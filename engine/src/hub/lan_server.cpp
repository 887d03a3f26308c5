/*
 * Serves the hub's HTTP routes over TLS with Boost.Asio coroutines. The accept loop spawns one
 * serveConnection per admitted socket, which shakes hands, reads the headers, applies the
 * certificate gate and the size limit, reads the body, runs the route and writes a single answer.
 * Loop and connections share a State through a shared_ptr, so it can outlive the EmbeddedServer,
 * and the backend it refers to must last as long. State has no lock: its maps and nonces rely on
 * the executor running these coroutines one at a time, and start and stop must not run alongside
 * them. Handlers report refusals by throwing, and route turns them into responses.
 */
#include "hub/lan_server.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/optional.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "clock/clock.h"
#include "cloud/request_signing.h"
#include "cloud/tls_protocols.h"
#include "cloud/url_path.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/task.h"
#include "crypto/b64.h"
#include "crypto/sha256.h"
#include "hub/lan_request.h"

namespace morvanta::inline hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using LanRequest::Route;

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr std::size_t kHeaderLimit = 16 * 1024;
// The refusal text in push spells this number out, so the two must change together.
constexpr int kMaxPushBatch = 200;
// A request for more than this is lowered to it in numberBlock, not refused.
constexpr std::int64_t kMaxBlockSize = 500;

// A failure that must be answered 500 although it is a format error (a
// malformed envelope, a since that is not an object of numbers).
class PlainFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Must name the same routes whose handlers call requireHub, because tooLarge uses it to give their
// refusal without running them. The routes left out are answered by a station too.
bool hubOnly(Route route) {
  return route == Route::enrol || route == Route::leaseRenew || route == Route::pushEvents ||
         route == Route::numberBlocks || route == Route::blobPut;
}

// Used by tooLarge alone; the handlers ask for the signature themselves, so a new signed route
// needs both. A lease renewal is absent because it rests on the client certificate.
bool isSigned(Route route) {
  return route != Route::none && route != Route::time && route != Route::hello && route != Route::enrol &&
         route != Route::leaseRenew;
}

// An absent field and an empty one both give an empty string; hasField tells them apart.
std::string fieldOf(const Request& request, std::string_view name) {
  auto it = request.find(beast::string_view(name.data(), name.size()));
  return it == request.end() ? std::string() : std::string(it->value());
}

bool hasField(const Request& request, std::string_view name) {
  return request.find(beast::string_view(name.data(), name.size())) != request.end();
}

// A "/" or "\" does not pass, so a separator that was hidden by %-escapes is refused once the name
// is decoded. "0.2.0+2" passes.
bool isFileName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-' || c == '+';
  });
}

std::shared_ptr<X509> readCertificate(const std::string& pem) {
  // The BIO reads the string's memory without copying it, so pem must stay alive until the
  // certificate has been parsed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (cert == nullptr) throw FormatError("the CA root is not a PEM certificate");
  // From here the shared_ptr owns the certificate and frees it with X509_free.
  return std::shared_ptr<X509>(cert, X509_free);
}

// The device a verified client certificate names; none without one.
std::optional<std::string> peerDevice(SSL* ssl) {
  // The get0 call lends the certificate without a reference, so it must not be freed here; the
  // subject text below is allocated by OpenSSL and must be.
  X509* cert = SSL_get0_peer_certificate(ssl);
  // Both tests are needed: OpenSSL also reports X509_V_OK when the client sent no certificate at
  // all.
  if (cert == nullptr || SSL_get_verify_result(ssl) != X509_V_OK) return std::nullopt;
  char* subject = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0);
  if (subject == nullptr) return std::nullopt;
  std::optional<std::string> device = LanRequest::deviceIdFromSubject(subject);
  OPENSSL_free(subject);
  return device;
}

// Who signed, once the headers alone have been checked (steps one to four).
struct SignedHeaders {
  std::string device;
  std::string timestamp;
  std::string nonce;
  std::string signature;
  VerifyingKey key;
};

// A request as the routes see it.
struct Incoming {
  // Refers to the message inside the parser. It is built when the headers alone are in, and the
  // body read later appears through the same reference; the parser must therefore outlive it.
  const Request& request;
  std::string method;
  std::string path;
  std::string query;
  std::optional<std::string> peer;  // the client certificate's device
};

// An answer: a string body, or a file streamed after the head.
struct Answer {
  Response response;
  // When set, the response above supplies just the head, and its string body is not sent.
  std::optional<std::filesystem::path> file;
};

}  // namespace

// Remembers the nonces of each device's signed requests while their
// timestamps are inside the skew window; older ones are refused by the skew
// check anyway and are forgotten. The corrected time may later move back
// (a new offset learned): a request of a device at or before the latest of
// its own timestamps that were forgotten is then refused as a replay, since
// its nonce is no longer known. The mark is the device's own, so that a jump
// of the hub's clock ahead and back leaves every device's later requests
// served at once.
class NonceWindow {
 public:
  // False when the device used the nonce already, or may have.
  bool admit(const std::string& device, const std::string& nonce, Instant timestamp, Instant now) {
    // An entry exactly at the edge is kept, since withinWindow still accepts a timestamp there.
    const Instant oldest = now - EmbeddedServer::kSkewWindow;
    while (!byTime_.empty() && byTime_.begin()->first < oldest) {
      // Both names refer into the map's node, so the mark and seen_ must be updated before that
      // node is erased.
      const auto& [at, seen] = *byTime_.begin();
      Instant& mark = forgottenUpTo_[seen.first];
      mark = std::max(mark, at);
      seen_.erase(seen);
      byTime_.erase(byTime_.begin());
    }
    // Say 10:00 is the latest forgotten timestamp of a device and the clock then moves back: its
    // requests stamped 09:59 or 10:00 are refused here, while one stamped 10:01 goes on to the
    // nonce test.
    if (auto mark = forgottenUpTo_.find(device); mark != forgottenUpTo_.end() && timestamp <= mark->second) {
      return false;
    }
    // One insert both tests and records. The key is the pair, so two devices may use the same
    // nonce.
    auto [it, fresh] = seen_.insert({device, nonce});
    if (!fresh) return false;
    // The two containers must hold the same pairs; a pair missing from byTime_ would stay in seen_
    // and not be forgotten.
    byTime_.emplace(timestamp, *it);
    return true;
  }

 private:
  std::set<std::pair<std::string, std::string>> seen_;
  // A multimap, because several requests can carry the same timestamp; its order lets admit drop
  // the oldest entries from the front.
  std::multimap<Instant, std::pair<std::string, std::string>> byTime_;
  // By device, the latest timestamp whose nonce was forgotten.
  std::map<std::string, Instant> forgottenUpTo_;
};

namespace {

// Whether two times lie within the window of each other; a caller's time of
// any year is compared without arithmetic past 64 bits.
bool withinWindow(Instant at, Instant now, std::chrono::seconds window) {
  std::int64_t apart = 0;
  // A difference that does not fit into 64 bits is far outside any window, so overflow counts as a
  // no.
  if (__builtin_sub_overflow(now.time_since_epoch().count(), at.time_since_epoch().count(), &apart)) return false;
  const std::int64_t limit = std::chrono::duration_cast<Duration>(window).count();
  // Both edges belong to the window: with 300 seconds, 300 early or late passes. Comparing with
  // -limit avoids negating the smallest 64-bit value, which has no positive counterpart.
  return apart <= limit && apart >= -limit;
}

}  // namespace

struct EmbeddedServer::State {
  State(asio::any_io_executor ex, ServerBackend& be, TlsConfig t, std::string address, std::uint16_t p,
        LanServerLimits l)
      : executor(std::move(ex)), backend(be), tls(std::move(t)), bindAddress(std::move(address)), port(p), limits(l) {}

  asio::any_io_executor executor;
  ServerBackend& backend;
  TlsConfig tls;
  std::string bindAddress;
  std::uint16_t port;
  LanServerLimits limits;
  // Built afresh by start and used for the stream of each connection.
  std::shared_ptr<ssl::context> context;
  std::optional<tcp::acceptor> acceptor;
  // Differs from port when that is 0 and the system picks a free one.
  std::uint16_t boundPort = 0;
  bool stopped = true;
  std::uint64_t nextConnection = 0;
  // The pointers lead to streams that live in the coroutine frames of serveConnection. An entry
  // must be gone before its stream is destroyed, because stop goes through this map to close the
  // sockets.
  std::map<std::uint64_t, beast::tcp_stream*> connections;
  // Raised by the accept loop and lowered when the connection ends. An entry that reaches zero is
  // removed, so the map does not grow with every address ever seen.
  std::map<asio::ip::address, std::size_t> perPeer;
  NonceWindow nonces;

  // ---- answers ----

  std::string serverTime() const { return formatTime(backend.now()); }

  // 11 stands for HTTP/1.1 in Beast. The content length is not set here but by prepare_payload in
  // writeAnswer.
  Response json(int status, const Json& body) const {
    Response response(static_cast<http::status>(status), 11);
    response.set(http::field::content_type, "application/json");
    response.body() = dumpJson(body);
    return response;
  }
  Response errorBody(int status, const std::string& error, const std::string& message) const {
    Json body = Json::object();
    body["error"] = error;
    body["message"] = message;
    // Gives a client refused for clock_skew this device's time to compare its own with.
    body["server_time"] = serverTime();
    return json(status, body);
  }
  static Response bare(int status) { return Response(static_cast<http::status>(status), 11); }
  Response notFound() const {
    Json body = Json::object();
    body["error"] = "not_found";
    body["message"] = "no such route";
    return json(404, body);
  }

  // ---- who is asking ----

  // The client certificate's gate, before routing: a refusal, or none.
  std::optional<Response> gate(const Incoming& in) const {
    // Must come first, or a device that is still to enrol, and so has no certificate yet, could
    // not reach the enrolment route.
    if (LanRequest::openWithoutCertificate(in.path)) return std::nullopt;
    if (!in.peer) {
      return errorBody(401, "client_certificate", "a certificate issued by this facility is required");
    }
    // The header may be absent here, since a lease renewal is unsigned; signed routes demand it
    // later. Where it is present it must equal the certificate's device, so on a signed route the
    // signer and the TLS client are the same device.
    if (hasField(in.request, RequestSigning::kDeviceHeader) &&
        fieldOf(in.request, RequestSigning::kDeviceHeader) != *in.peer) {
      return errorBody(401, "client_identity", "the client certificate does not match the device header");
    }
    return std::nullopt;
  }

  // Makes the checks that need no body: all four headers present, timestamp readable, timestamp in
  // the window, device known. It neither verifies the signature nor records the nonce, so tooLarge
  // can call it for a body that was not read.
  SignedHeaders signedHeaders(const Request& request) {
    for (const char* name : {RequestSigning::kDeviceHeader, RequestSigning::kTimestampHeader,
                             RequestSigning::kNonceHeader, RequestSigning::kSignatureHeader}) {
      if (!hasField(request, name)) throw ServerRefusal(401, "unsigned", "signed request headers are required");
    }
    const std::string timestamp = fieldOf(request, RequestSigning::kTimestampHeader);
    Instant at;
    try {
      at = parseTime(timestamp);
    } catch (const FormatError&) {
      throw ServerRefusal(401, "bad_timestamp", "timestamp is not RFC 3339");
    }
    // Compared with the backend's corrected time, not the raw system clock.
    if (!withinWindow(at, backend.now(), kSkewWindow)) {
      throw ServerRefusal(401, "clock_skew", "timestamp is outside the five-minute window");
    }
    std::string device = fieldOf(request, RequestSigning::kDeviceHeader);
    std::optional<VerifyingKey> key = backend.keyOf(device);
    if (!key) throw ServerRefusal(401, "unknown_device", "this device is not known here");
    return SignedHeaders{std::move(device), timestamp, fieldOf(request, RequestSigning::kNonceHeader),
                         fieldOf(request, RequestSigning::kSignatureHeader), std::move(*key)};
  }

  // The signer of the request over a body of that hash.
  std::string verifiedCallerHashed(const Incoming& in, const std::string& bodyHash) {
    SignedHeaders signer = signedHeaders(in.request);
    (void)B64::decode(signer.signature);  // not base64url: a format error
    // The client must build the same string from method, path, timestamp, nonce and body hash. The
    // path goes in as sent, with its %-escapes kept.
    const std::string toSign =
        RequestSigning::stringToSignWithHash(in.method, in.path, signer.timestamp, signer.nonce, bodyHash);
    if (!RequestSigning::verify(signer.key, toSign, signer.signature)) {
      throw ServerRefusal(401, "bad_signature", "the request signature did not verify");
    }
    // The nonce is recorded after the signature has verified, so a request with a bad signature
    // cannot use up a device's nonce. A request refused further on has used its nonce, and a retry
    // needs a new one.
    if (!nonces.admit(signer.device, signer.nonce, parseTime(signer.timestamp), backend.now())) {
      throw ServerRefusal(401, "replayed", "this request has been received before");
    }
    return signer.device;
  }
  std::string verifiedCaller(const Incoming& in) { return verifiedCallerHashed(in, RequestSigning::bodyHash(in.request.body())); }
  // For the GET and HEAD routes, whose signature is made over an empty body.
  std::string verifiedEmpty(const Incoming& in) { return verifiedCallerHashed(in, RequestSigning::bodyHash(std::string_view())); }

  void requireHub() const {
    // Read at each request, so a role changed through setRole applies from the next one.
    if (backend.role() != "hub") throw ServerRefusal(404, "not_a_hub", "this device is not the hub");
  }

  static Json jsonObject(const std::string& text) {
    // No body counts as an empty object, so a lease renewal may be sent without one.
    if (text.empty()) return Json::object();
    Json value = parseJson(text);
    if (!value.is_object()) throw ServerRefusal(400, "bad_json", "expected an object");
    return value;
  }

  // A body too big to read: what the route answers on its headers alone.
  Response tooLarge(const Incoming& in, const LanRequest::Match& match) {
    try {
      if (match.route == Route::none) return notFound();
      // Role, signature headers and blob store are judged in the handlers' order, so a station
      // still answers 404 and an unsigned request 401 before size is mentioned.
      if (hubOnly(match.route)) requireHub();
      if (isSigned(match.route)) (void)signedHeaders(in.request);
      if (match.route == Route::blobPut) {
        if (!backend.holdsBlobStore()) throw ServerRefusal(404, "not_a_hub", "this device is not the hub");
        throw ServerRefusal(413, "too_large", "blobs are at most 25 MB");
      }
      throw ServerRefusal(413, "too_large", "requests are at most 8 MiB");
    } catch (const ServerRefusal& e) {
      return errorBody(e.status(), e.error(), e.what());
    } catch (const std::exception&) {
      return bare(500);
    }
  }

  // ---- the routes ----

  Answer route(const Incoming& in, const LanRequest::Match& match) {
    try {
      return dispatch(in, match);
    } catch (const ServerRefusal& e) {
      return {errorBody(e.status(), e.error(), e.what()), std::nullopt};
    } catch (const FormatError& e) {
      // PlainFailure derives from std::runtime_error and not from FormatError, so it passes this
      // handler and ends as a 500 below.
      return {errorBody(400, "bad_request", e.what()), std::nullopt};
    } catch (const std::exception&) {
      // The exception's text is not passed on to the client.
      return {bare(500), std::nullopt};
    }
  }

  Answer dispatch(const Incoming& in, const LanRequest::Match& match) {
    switch (match.route) {
      case Route::none:
        return {notFound(), std::nullopt};
      case Route::time: {
        Json body = Json::object();
        body["server_time"] = serverTime();
        body["device_id"] = backend.deviceId();
        body["role"] = backend.role();
        return {json(200, body), std::nullopt};
      }
      case Route::hello: {
        Json body = Json::object();
        body["facility_id"] = backend.facilityId();
        body["device_id"] = backend.deviceId();
        body["role"] = backend.role();
        body["capability_hash"] = backend.capabilityHash();
        body["app_version"] = backend.appVersion();
        body["hub_epoch"] = backend.hubEpoch();
        return {json(200, body), std::nullopt};
      }
      case Route::enrol: {
        requireHub();
        Json body = jsonObject(in.request.body());
        return {json(201, backend.enrolWithVoucher(body)), std::nullopt};
      }
      case Route::leaseRenew: {
        requireHub();
        // There is no signature on this route: the verified certificate is the proof of identity,
        // and it must name the device in the path, so a device can renew its own lease and no
        // other.
        if (!in.peer || *in.peer != match.segment) {
          throw ServerRefusal(401, "client_identity", "client identity does not match the route");
        }
        (void)jsonObject(in.request.body());
        return {json(200, backend.renewLease(match.segment)), std::nullopt};
      }
      case Route::pushEvents:
        return {push(in), std::nullopt};
      case Route::pullEvents:
        return {pull(in), std::nullopt};
      case Route::numberBlocks:
        return {numberBlock(in, match.segment), std::nullopt};
      case Route::blobHead: {
        (void)verifiedEmpty(in);
        return {bare(backend.hasBlob(match.segment) ? 200 : 404), std::nullopt};
      }
      case Route::blobGet: {
        (void)verifiedEmpty(in);
        std::optional<ServedBlob> blob = backend.readBlob(match.segment);
        if (!blob) throw ServerRefusal(404, "not_found", "blob not held");
        Response response = bare(200);
        response.set(http::field::content_type, blob->mediaType);
        // Copies the bytes, so the blob is held twice until this case returns.
        response.body().assign(blob->bytes.begin(), blob->bytes.end());
        return {std::move(response), std::nullopt};
      }
      case Route::blobPut:
        return {putBlob(in, match.segment), std::nullopt};
      case Route::releaseManifest: {
        (void)verifiedEmpty(in);
        std::optional<Json> manifest = backend.releaseManifest();
        if (!manifest) throw ServerRefusal(404, "no_release", "this device relays no release");
        return {json(200, *manifest), std::nullopt};
      }
      case Route::releaseFile: {
        (void)verifiedEmpty(in);
        // The target sends the name %-escaped: a version such as "0.2.0+2" arrives as "0.2.0%2B2".
        const std::string fileName = percentDecoded(match.segment);
        // Must follow the decoding: an escaped "%2F" turns into a slash only there.
        if (!isFileName(fileName)) throw ServerRefusal(400, "bad_request", "not a file name");
        std::optional<std::filesystem::path> file = backend.releaseFile(fileName);
        if (!file) throw ServerRefusal(404, "no_release", "this device holds no such installer");
        Response response = bare(200);
        response.set(http::field::content_type, "application/octet-stream");
        // No length is set yet; writeAnswer opens the file and takes its size.
        return {std::move(response), std::move(file)};
      }
    }
    return {notFound(), std::nullopt};
  }

  Response push(const Incoming& in) {
    requireHub();
    const std::string caller = verifiedCaller(in);
    Json body = jsonObject(in.request.body());
    auto events = body.find("events");
    // A list of 200 passes and 201 is refused; an empty list passes and reaches the backend.
    if (events == body.end() || !events->is_array() || events->size() > kMaxPushBatch) {
      throw ServerRefusal(400, "bad_batch", "events must be a list of at most 200");
    }
    std::vector<EventEnvelope> envelopes;
    envelopes.reserve(events->size());
    try {
      // The whole list is parsed before the backend sees any of it, so one malformed envelope
      // fails the batch with nothing appended.
      for (const Json& e : *events) envelopes.push_back(EventEnvelope::fromJson(e));
    } catch (const FormatError& e) {
      throw PlainFailure(e.what());
    }
    return json(200, backend.acceptEvents(envelopes, caller).toJson());
  }

  Response pull(const Incoming& in) {
    // There is no requireHub here: a station that has a feed answers pulls too.
    const std::string caller = verifiedEmpty(in);
    std::map<std::string, std::int64_t> since;
    // A missing or empty "since" leaves the map empty, which is handed to the feed as it is.
    if (std::optional<std::string_view> text = LanRequest::queryValue(in.query, "since"); text && !text->empty()) {
      try {
        since = decodeSince(*text);
      } catch (const FormatError& e) {
        throw PlainFailure(e.what());
      }
    }
    const int limit = pullLimit(LanRequest::queryValue(in.query, "limit"));
    return json(200, backend.feedEvents(caller, limit, since).toJson());
  }

  Response numberBlock(const Incoming& in, const std::string& deviceId) {
    requireHub();
    const std::string caller = verifiedCaller(in);
    // The signer must be the device in the path, so a block cannot be requested in another
    // device's name.
    if (caller != deviceId) throw ServerRefusal(401, "client_identity", "client identity does not match the route");
    Json body = jsonObject(in.request.body());
    auto series = body.find("series");
    auto size = body.find("size");
    if (series == body.end() || !series->is_string() || size == body.end() || !size->is_number_integer()) {
      throw ServerRefusal(400, "bad_request", "series and size are required");
    }
    std::int64_t wanted = kMaxBlockSize;
    // The unsigned value is compared before it is converted, because one above the signed 64-bit
    // range would not survive the cast. 120 stays 120, 0 and -5 become 1, and 9000 skips the
    // branch and keeps the 500 set above.
    if (!size->is_number_unsigned() || size->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxBlockSize)) {
      wanted = std::clamp<std::int64_t>(size->get<std::int64_t>(), 1, kMaxBlockSize);
    }
    const std::string name = series->get<std::string>();
    std::optional<IssuedBlock> issued = backend.issueBlock(caller, name, wanted);
    // Also the answer when the backend has no number store, since both cases return an empty
    // optional.
    if (!issued) throw ServerRefusal(409, "no_block", "this hub has no block to hand out for " + name);
    Json block = Json::object();
    block["series"] = issued->series;
    block["block_start"] = issued->blockStart;
    block["block_end"] = issued->blockEnd;
    block["issued_by"] = issued->issuedBy;
    block["issued_at"] = serverTime();
    Json answer = Json::object();
    answer["block"] = std::move(block);
    return json(201, answer);
  }

  Response putBlob(const Incoming& in, const std::string& sha) {
    requireHub();
    const std::string& body = in.request.body();
    // A view of the request body without a copy; it serves the signature's hash and the name check
    // alike.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    (void)verifiedCallerHashed(in, RequestSigning::bodyHash(bytes));
    if (!backend.holdsBlobStore()) throw ServerRefusal(404, "not_a_hub", "this device is not the hub");
    if (body.size() > LanRequest::kBlobBodyLimit) throw ServerRefusal(413, "too_large", "blobs are at most 25 MB");
    // An exact text comparison: a name that differs from sha256Hex's output, even in letter case,
    // is refused.
    if (sha256Hex(bytes) != sha) throw ServerRefusal(422, "hash_mismatch", "the bytes do not match the hash");
    // Must be asked before the blob is stored, since afterwards it would be held either way. The
    // result separates a new blob (201) from a repeated upload (200).
    const bool heldBefore = backend.hasBlob(sha);
    std::string type = hasField(in.request, "Content-Type") ? fieldOf(in.request, "Content-Type") : std::string();
    if (type.empty()) type = "application/octet-stream";
    backend.receiveBlob(sha, Bytes(bytes.begin(), bytes.end()), type);
    return bare(heldBefore ? 200 : 201);
  }
};

namespace {

// Writes the message; the time-out runs afresh for every piece, so that a
// large installer is not cut off on a slow link while a stalled reader is.
template <class Stream, class Message>
Task<void> writeWithin(Stream& stream, Message& message, std::chrono::milliseconds idle) {
  // The serializer refers to the message and does not copy it, so the message must live until the
  // loop ends. The false argument selects a response.
  http::serializer<false, typename Message::body_type, typename Message::fields_type> serializer(message);
  while (!serializer.is_done()) {
    beast::get_lowest_layer(stream).expires_after(idle);
    co_await http::async_write_some(stream, serializer, use_awaitable);
  }
}

template <class Stream>
Task<void> writeAnswer(Stream& stream, Answer& answer, bool head, std::chrono::milliseconds idle) {
  Response& response = answer.response;
  // A connection carries one request, and this tells the client that it will be closed.
  response.keep_alive(false);
  if (answer.file) {
    http::response<http::file_body> out(std::move(response.base()));
    beast::error_code ec;
    // Opened before anything is sent, so that a file which cannot be read can still be answered
    // with a 500.
    out.body().open(answer.file->c_str(), beast::file_mode::scan, ec);
    if (ec) {
      Response failed(http::status::internal_server_error, 11);
      failed.keep_alive(false);
      failed.prepare_payload();
      co_await writeWithin(stream, failed, idle);
      co_return;
    }
    // Sets Content-Length from the file's size. It must run before the head is moved into the
    // empty-body response below, so that HEAD reports the length GET would; calling it again there
    // would put the empty body's length in its place.
    out.prepare_payload();
    if (head) {
      http::response<http::empty_body> bare(std::move(out.base()));
      co_await writeWithin(stream, bare, idle);
      co_return;
    }
    co_await writeWithin(stream, out, idle);
    co_return;
  }
  // The same order as for a file: the length is fixed while the real body is still attached.
  response.prepare_payload();
  if (head) {
    http::response<http::empty_body> bare(std::move(response.base()));
    co_await writeWithin(stream, bare, idle);
    co_return;
  }
  co_await writeWithin(stream, response, idle);
}

// The parameters are taken by value because the coroutine outlives the call that spawns it; its
// copy of the shared_ptr keeps the State alive.
Task<void> serveConnection(std::shared_ptr<EmbeddedServer::State> state, tcp::socket socket,
                           asio::ip::address peer) {
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *state->context);
  auto& lowest = beast::get_lowest_layer(stream);
  const std::uint64_t id = state->nextConnection++;
  state->connections.emplace(id, &lowest);
  // Undoes the bookkeeping on any way out, be it co_return or an exception. It is declared after
  // the stream and so destroyed before it, which leaves no dangling pointer in connections.
  struct Forget {
    EmbeddedServer::State& state;
    std::uint64_t id;
    asio::ip::address peer;
    ~Forget() {
      state.connections.erase(id);
      if (auto it = state.perPeer.find(peer); it != state.perPeer.end() && --it->second == 0) state.perPeer.erase(it);
    }
  } forget{*state, id, peer};

  try {
    const auto accepted = std::chrono::steady_clock::now();
    // The shorter of the two applies, so a handshake cannot outlast the time given to the whole
    // request.
    lowest.expires_after(std::min(state->limits.handshakeTimeout, state->limits.requestTimeout));
    co_await stream.async_handshake(ssl::stream_base::server, use_awaitable);
    // A fixed point counted from the accept and not renewed per read, so a client that sends a
    // byte now and then gains no time. It covers the headers and the body.
    lowest.expires_at(accepted + state->limits.requestTimeout);
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    // With Beast's default limit in place, a large declared length could already fail the header
    // read, before a route's own answer could be given.
    parser.body_limit(boost::none);  // checked below, once the route is known
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
    // stop may have run while the coroutine was suspended, so the flag is looked at again after
    // the reads.
    if (state->stopped) co_return;

    const Request& request = parser.get();
    const LanRequest::Target target = LanRequest::splitTarget(request.target());
    Incoming in{request, std::string(request.method_string()), std::string(target.path), std::string(target.query),
                peerDevice(stream.native_handle())};
    const LanRequest::Match match = LanRequest::match(in.method, in.path);
    const bool head = match.head;
    const std::size_t limit = LanRequest::bodyLimit(in.method, in.path);

    Answer answer;
    if (std::optional<Response> refused = state->gate(in)) {
      answer.response = std::move(*refused);
    } else if (parser.content_length() && *parser.content_length() > limit) {
      // A declared length over the limit is answered without reading the body.
      answer.response = state->tooLarge(in, match);
    } else {
      // Still needed after the length test, because a chunked body declares no length; one that
      // grows too big ends the read with body_limit.
      parser.body_limit(limit);
      boost::system::error_code ec;
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, ec));
      if (state->stopped) co_return;
      if (ec == http::error::body_limit) {
        answer.response = state->tooLarge(in, match);
      } else if (ec) {
        co_return;  // the client went away or broke the request off
      } else {
        answer = state->route(in, match);
      }
    }
    // match.head is false for an unknown path and for the blob HEAD route, so the method is tested
    // too; no HEAD request gets a body.
    co_await writeAnswer(stream, answer, head || in.method == "HEAD", state->limits.answerTimeout);
    boost::system::error_code ignored;
    lowest.socket().shutdown(tcp::socket::shutdown_both, ignored);
  } catch (const std::exception&) {
    // A failed handshake, a time-out, a request the HTTP layer cannot read
    // or a client that went away: nothing more to answer.
  }
}

}  // namespace

// ---- TLS ----

std::shared_ptr<ssl::context> TlsConfig::toContext() const {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  allowOnlyTls12AndLater(*context);
  context->use_certificate_chain(asio::buffer(certificateChain));
  context->use_private_key(asio::buffer(privateKey), ssl::context::pem);
  context->add_certificate_authority(asio::buffer(caRoot));
  std::shared_ptr<X509> root = readCertificate(caRoot);
  // Empties the list first, so that the root is the one name sent to clients as a hint for
  // choosing their certificate. The list plays no part in verifying; add_certificate_authority
  // above supplies that.
  SSL_CTX_set_client_CA_list(context->native_handle(), nullptr);
  if (SSL_CTX_add_client_CA(context->native_handle(), root.get()) != 1) {
    throw std::runtime_error("the CA root cannot be named to clients");
  }
  // A certificate is asked for; one that does not chain to the root fails
  // the handshake, and none at all is for the routes to judge.
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

// For the calling side: presents the same certificate as a client and verifies the server's chain
// against caRoot.
std::shared_ptr<ssl::context> TlsConfig::clientContext() const {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  allowOnlyTls12AndLater(*context);
  context->use_certificate_chain(asio::buffer(certificateChain));
  context->use_private_key(asio::buffer(privateKey), ssl::context::pem);
  context->add_certificate_authority(asio::buffer(caRoot));
  context->set_verify_mode(ssl::verify_peer);
  return context;
}

// ---- the server ----

EmbeddedServer::EmbeddedServer(asio::any_io_executor executor, ServerBackend& backend, TlsConfig tls,
                               std::string bindAddress, std::uint16_t port, LanServerLimits limits)
    : state_(std::make_shared<State>(std::move(executor), backend, std::move(tls), std::move(bindAddress), port,
                                     limits)) {}

// Coroutines may still hold the State at this point; stop closes their sockets, so they wake and
// finish by themselves.
EmbeddedServer::~EmbeddedServer() { stop(); }

void EmbeddedServer::start() {
  // A second start while running does nothing.
  if (!state_->stopped) return;
  // Comes before the acceptor is made, so an unusable key or certificate throws while the server
  // still counts as stopped.
  state_->context = state_->tls.toContext();
  tcp::endpoint endpoint(asio::ip::make_address(state_->bindAddress), state_->port);
  tcp::acceptor& acceptor = state_->acceptor.emplace(state_->executor);
  try {
    acceptor.open(endpoint.protocol());
    acceptor.bind(endpoint);
    acceptor.listen();
  } catch (...) {
    // Drops the half-opened acceptor, so a failed start, for instance on a port in use, leaves the
    // server stopped and can be tried again.
    state_->acceptor.reset();
    throw;
  }
  state_->boundPort = acceptor.local_endpoint().port();
  // Must be set before the spawn, because the loop leaves at once when it finds the flag still
  // true.
  state_->stopped = false;
  asio::co_spawn(
      state_->executor,
      [state = state_]() -> Task<void> {
        for (;;) {
          if (state->stopped || !state->acceptor) co_return;
          boost::system::error_code ec;
          tcp::socket socket = co_await state->acceptor->async_accept(asio::redirect_error(use_awaitable, ec));
          // An aborted accept is the result of stop closing the acceptor; other errors concern a
          // single connection attempt, and the loop goes on.
          if (ec == asio::error::operation_aborted || state->stopped) co_return;
          if (ec) continue;
          boost::system::error_code unknown;
          const asio::ip::address peer = socket.remote_endpoint(unknown).address();
          const auto held = state->perPeer.find(peer);
          // A peer that is already gone has no address to count under, so it is dropped like one
          // over the limits: the socket is closed with no answer.
          if (unknown || state->connections.size() >= state->limits.maxConnections ||
              (held != state->perPeer.end() && held->second >= state->limits.maxPerPeer)) {
            boost::system::error_code ignored;
            socket.close(ignored);
            continue;
          }
          // Counted before the spawn, so the next accept already sees it; the Forget in
          // serveConnection takes it back.
          ++state->perPeer[peer];
          asio::co_spawn(state->executor, serveConnection(state, std::move(socket), peer), asio::detached);
        }
      },
      asio::detached);
}

void EmbeddedServer::stop() {
  if (state_->stopped) return;
  // Set before anything is closed, so that coroutines woken by the closing see it and leave.
  state_->stopped = true;
  boost::system::error_code ignored;
  if (state_->acceptor) state_->acceptor->close(ignored);
  // Closes the sockets but leaves the map alone: the cancelled operations complete later on the
  // executor, and each connection then removes its own entry. Erasing here would destroy nothing
  // that the coroutines own.
  for (auto& [id, stream] : state_->connections) stream->socket().close(ignored);
}

bool EmbeddedServer::running() const { return !state_->stopped; }

// While stopped this is the configured port, which may be 0.
std::uint16_t EmbeddedServer::boundPort() const { return state_->stopped ? state_->port : state_->boundPort; }

// Can stay above zero for a while after stop, until the connections have wound down.
std::size_t EmbeddedServer::openConnections() const { return state_->connections.size(); }

}  // namespace morvanta::hub
