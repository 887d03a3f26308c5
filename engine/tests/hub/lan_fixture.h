/*
 * Sets up a whole hub inside the test process, together with a TLS client to question it. The
 * constructor of LanHub builds a ledger from the engine's database, an authority on the ledger, a
 * backend on the authority and a server on the backend, with documents signed by Platform. A test
 * describes a request as an Outgoing, usually with headers from signedBy(), and send() turns it
 * into a Reply. Client and server share one io_context, so the server makes progress only while
 * something runs that context, as send() does.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "certificate_authority.h"
#include "cloud/request_signing.h"
#include "core/json.h"
#include "hub/hub_authority.h"
#include "hub/hub_server_backend.h"
#include "hub/lan_server.h"
#include "identity/key_directory.h"
#include "run_task.h"
#include "update/release_source.h"
#include "../sync/sync_support.h"
#include "temp_dir.h"

namespace morvanta::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

inline constexpr const char* kHubId = "HUB";
inline constexpr const char* kHubHost = "hub.lan.facility.test";

// The platform's enrolment key and the documents it signs for the facility.
struct Platform {
  // Must be declared before directory, whose initialiser reads its public key. Both use the key id
  // "enrol-1", which is how a signature is matched to the directory's entry.
  SigningKey enrolKey = SigningKey::generate("enrol-1");
  KeyDirectory directory = KeyDirectory::fromDocument(
      {{"keys", {{{"kid", "enrol-1"}, {"public_key", enrolKey.verifyingKey().publicKeyBase64()}}}}});

  // Members of changes replace or extend those of the body before it is signed, so an altered
  // delegation still carries a good signature and a test reaches the checks behind it.
  Json delegation(const SigningKey& hubKey, Instant now, const Json& changes = Json::object()) const {
    Json body = {{"type", "hub_delegation"},
                 {"facility_id", "FAC-1"},
                 {"role", "hub"},
                 {"hub_device_id", hubKey.keyId()},
                 {"hub_public_key", hubKey.verifyingKey().publicKeyBase64()},
                 {"issued_at", formatTime(now - std::chrono::hours(24))},
                 {"expires_at", formatTime(now + std::chrono::hours(24 * 90))}};
    // A null stands for no changes, like the empty object that is the default.
    if (!changes.is_null()) body.update(changes);
    return enrolKey.signDocument(body);
  }
  // Works like delegation(). With key given, the voucher is signed by that key instead of the one
  // whose public half is in directory.
  Json voucher(const std::string& id, Instant now, const Json& changes = Json::object(),
               const SigningKey* key = nullptr) const {
    Json body = {{"type", "enrolment_voucher"},
                 {"voucher_id", id},
                 {"tenant_id", "TEN-1"},
                 {"facility_id", "FAC-1"},
                 {"role", "station"},
                 {"capability_set", {"reception", "lab"}},
                 {"issued_at", formatTime(now - std::chrono::hours(1))},
                 {"expires_at", formatTime(now + std::chrono::hours(24))}};
    if (!changes.is_null()) body.update(changes);
    return (key ? *key : enrolKey).signDocument(body);
  }
};

// What came back over the wire.
struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  bool answered = false;  // false: the server closed without an answer

  Json json() const { return parseJson(body); }
  // Needs a body that is a JSON object. One without an "error" member gives an empty string, so a
  // test can tell the two cases apart without a throw.
  std::string error() const {
    Json j = json();
    return j.value("error", std::string());
  }
};

// The constructor lets a test write just {"GET", "/time"} where an Outgoing is expected; whatever
// is left out stays empty.
struct Outgoing {
  Outgoing(std::string m, std::string t, std::vector<std::pair<std::string, std::string>> h = {}, std::string b = {},
           std::optional<std::uint64_t> declared = std::nullopt)
      : method(std::move(m)), target(std::move(t)), headers(std::move(h)), body(std::move(b)), declaredLength(declared) {}

  std::string method;
  std::string target;
  // Kept as a list because order matters to the tests: in what signedBy() returns, index 1 is the
  // timestamp, 2 the nonce and 3 the signature, and tests overwrite them by index.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Declared instead of the body's own length; the body is then not sent.
  std::optional<std::uint64_t> declaredLength;
};

// The release a hub relays: a manifest and installers in a folder, when set.
struct HeldRelease final : ReleaseRelay {
  std::optional<Json> releaseManifest() const override { return manifest; }
  // Without a manifest no file is relayed, even when the folder holds one of that name.
  std::optional<std::filesystem::path> relayedFile(const std::string& fileName) const override {
    if (!manifest || !std::filesystem::exists(folder / fileName)) return std::nullopt;
    return folder / fileName;
  }
  std::optional<Json> manifest;
  std::filesystem::path folder;
};

// A hub engine with every part the LAN server serves from, and the server
// on 127.0.0.1 with a CA made here.
struct LanHub {
  // Each step hands a reference to what the step before built, so the order is fixed. The role is
  // set before start(), so the first connection already meets a hub with epoch 1.
  explicit LanHub(LanServerLimits limits = {}) : sync(kHubId) {
    ledger = std::make_unique<HubLedger>(HubLedger::fromLog(*sync.engine.db, kHubId));
    authority = makeAuthority(platform.delegation(hubKey, now()));
    backend = makeBackend();
    backend->setRole("hub", 1);
    devcloud::IssuedCertificate own = ca.issue({kHubId, {kHubHost}, {"127.0.0.1"}, true, true});
    // Port 0 lets the system pick a free port, so fixtures do not collide. The real number comes
    // from boundPort().
    server = std::make_unique<EmbeddedServer>(io.get_executor(), *backend, TlsConfig{own.certPem, own.keyPem, ca.rootPem()},
                                              "127.0.0.1", 0, limits);
    server->start();
  }

  // The corrected time, so a test that sets an offset on the clock also shifts the timestamps
  // signedBy() writes.
  Instant now() const { return sync.engine.clock.correctedNow(); }

  // Needs *ledger to exist. A test that replaces the ledger calls this again afterwards to get an
  // authority on the new one.
  std::unique_ptr<HubAuthority> makeAuthority(Json delegation) {
    return std::make_unique<HubAuthority>(hubKey, HubDelegation(std::move(delegation)),
                                          HubAuthority::Settings{"TEN-1", "FAC-1", {}}, LeaseVerifier(platform.directory),
                                          sync.engine.clock, *ledger);
  }
  // Needs *authority to exist. The other parts point at members of this fixture, so what a test
  // puts in release, numbers or blobs later is seen by the running server.
  std::unique_ptr<HubServerBackend> makeBackend() {
    HubServerBackend::Parts parts{*authority};
    parts.blobs = &blobs;
    parts.feed = &feed;
    parts.numbers = &numbers;
    parts.updater = &release;
    parts.keyOf = HubServerBackend::trustedKeys(*sync.engine.db);
    parts.capabilitiesOf = HubServerBackend::peerCapabilities(*sync.engine.db);
    parts.deviceId = kHubId;
    parts.capabilityHash = CapabilitySet{Capability::admin}.hash();
    // Reads failAppend through this at each call, so a test can switch the failure on and off
    // after the server has started.
    parts.appendEnrolment = [this](const NewEvent& e) {
      if (failAppend) throw std::runtime_error("the disk is full");
      sync.engine.store->append({e}, Actor::system());
    };
    return std::make_unique<HubServerBackend>(std::move(parts));
  }

  // A TLS client context trusting the CA; with a certificate for the name when given.
  std::shared_ptr<asio::ssl::context> clientTls(std::optional<std::string> commonName) const {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    tls->add_certificate_authority(asio::buffer(ca.rootPem()));
    tls->set_verify_mode(asio::ssl::verify_peer);
    // With no name the client offers no certificate. The handshake still succeeds, and the server
    // decides route by route whether that is enough.
    if (commonName) {
      devcloud::IssuedCertificate own = ca.issue({*commonName, {}, {}, false, true});
      tls->use_certificate_chain(asio::buffer(own.certPem));
      tls->use_private_key(asio::buffer(own.keyPem), asio::ssl::context::pem);
    }
    return tls;
  }

  // The four headers of a request signed by the author now (or at `at`).
  std::vector<std::pair<std::string, std::string>> signedBy(const Author& author, const std::string& method,
                                                            const std::string& path, std::string_view bodyHash,
                                                            std::optional<Instant> at = std::nullopt) {
    // The counter gives "N-1", "N-2" and so on, so two calls never share a nonce and a replay
    // takes sending the same Outgoing twice.
    return RequestSigning::headers(author.key, method, path, author.deviceId, formatTime(at.value_or(now())),
                                   "N-" + std::to_string(++nonce), bodyHash);
  }

  // Blocks until the exchange is over. The server's own work runs on io meanwhile, so no second
  // thread is needed.
  Reply send(const Outgoing& out, const std::shared_ptr<asio::ssl::context>& tls) {
    return runTask(io, exchange(out, tls));
  }

  // Takes its arguments by value because a coroutine outlives the expression that called it;
  // references could dangle once it suspends.
  Task<Reply> exchange(Outgoing out, std::shared_ptr<asio::ssl::context> tls) {
    // A new stream each time, so every request travels on its own connection and handshake.
    beast::ssl_stream<beast::tcp_stream> stream(io, *tls);
    // The server name goes out in the first handshake message, so it has to be set before
    // async_handshake.
    SSL_set_tlsext_host_name(stream.native_handle(), kHubHost);
    Reply reply;
    try {
      // Set once for the whole exchange: connecting, handshake, writing and reading share these 60
      // seconds. Running out raises a system_error and so ends as an unanswered reply.
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(60));
      co_await beast::get_lowest_layer(stream).async_connect(
          asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->boundPort()), asio::use_awaitable);
      co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
      // The head is written by hand here because prepare_payload() would declare the body's real
      // length. Nothing follows the blank line, so a server that waited for the body would not
      // answer.
      if (out.declaredLength) {
        std::string head = out.method + " " + out.target + " HTTP/1.1\r\nHost: " + kHubHost + "\r\n";
        for (const auto& [name, value] : out.headers) head += name + ": " + value + "\r\n";
        head += "Content-Length: " + std::to_string(*out.declaredLength) + "\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(head), asio::use_awaitable);
      } else {
        http::request<http::string_body> request(http::string_to_verb(out.method), out.target, 11);
        request.set(http::field::host, kHubHost);
        for (const auto& [name, value] : out.headers) request.set(name, value);
        request.body() = out.body;
        // Gives a POST or PUT with an empty body "Content-Length: 0". A GET without a body goes
        // out with no length at all.
        if (!out.body.empty() || out.method == "POST" || out.method == "PUT") request.prepare_payload();
        co_await http::async_write(stream, request, asio::use_awaitable);
      }
      beast::flat_buffer buffer;
      http::response_parser<http::string_body> parser;
      // Lifts the parser's default limit on the size of a response body.
      parser.body_limit(boost::none);
      // An answer to HEAD declares the length of a body that is not sent; without this the parser
      // would wait for it.
      if (out.method == "HEAD") parser.skip(true);
      co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
      reply.answered = true;
      reply.status = static_cast<int>(parser.get().result_int());
      reply.body = parser.get().body();
      // Names are kept as spelled on the wire and looked up with case, and a repeated name keeps
      // its last value.
      for (const auto& field : parser.get()) reply.headers[std::string(field.name_string())] = std::string(field.value());
    } catch (const boost::system::system_error&) {
      // closed without an answer
    }
    co_return reply;
  }

  asio::io_context io;  // first: destroyed last
  SyncFixture sync;
  SigningKey hubKey = SigningKey::fromSeed(kHubId, Bytes(32, 7));  // the engine's own key
  TempDir blobDir;
  DirectoryBlobFiles files{blobDir.path()};
  BlobStore blobs{*sync.engine.db, files, sync.engine.clock};
  LocalFeed feed{*sync.engine.db, *sync.engine.store, sync.engine.clock, "FAC-1", kCloudDevice, true};
  NumberBlockStore numbers{*sync.engine.db, UlidGenerator(), kHubId, "ABC",
                           [this] { return sync.engine.clock.correctedNow(); }};
  Platform platform;
  HeldRelease release;
  // Pointers, because the constructor's body fills them in and a test may replace them.
  // Destruction runs upwards from the end, so the server goes before the backend, the backend
  // before the authority and the authority before the ledger.
  std::unique_ptr<HubLedger> ledger;
  std::unique_ptr<HubAuthority> authority;
  std::unique_ptr<HubServerBackend> backend;
  devcloud::CertificateAuthority ca = devcloud::CertificateAuthority::create("Facility CA");
  std::unique_ptr<EmbeddedServer> server;
  bool failAppend = false;
  int nonce = 0;
};

}  // namespace morvanta::test
