// The LAN target against servers on loopback that answer what the test
// says: the request shapes, the answers and how each failure maps to a tier error.
#include "sync/lan_sync_target.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "cloud/request_signing.h"
#include "core/errors.h"
#include "core/json.h"
#include "secure_store/file_secure_store.h"
#include "crypto/b64.h"
#include "kept_port.h"
#include "scripted_cloud.h"
#include "sync_support.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

using test::ScriptedCloud;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr const char* kHostName = "dev-h.lan.facility.example.test";

// What TlsConfig::clientContext gives: this device's chain, the CA as the only root.
std::shared_ptr<asio::ssl::context> clientContext(const devcloud::CertificateAuthority& ca, const std::string& cn) {
  // The server's name is not set here; it goes to the target beside this context. A test can
  // therefore get the root wrong and keep the name right, or the other way round.
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  tls->add_certificate_authority(asio::buffer(ca.rootPem()));
  // Without this a TLS client goes on with a server whose certificate it cannot verify, and the
  // case of another CA would connect.
  tls->set_verify_mode(asio::ssl::verify_peer);
  devcloud::CertificateRequest request;
  request.commonName = cn;
  // The certificate is for the client's side of the handshake, where this device shows who it is.
  request.clientAuth = true;
  devcloud::IssuedCertificate own = ca.issue(request);
  tls->use_certificate_chain(asio::buffer(own.certPem));
  tls->use_private_key(asio::buffer(own.keyPem), asio::ssl::context::pem);
  return tls;
}

// Runs the call to its end and hands the refusal to check while the exception is still alive.
// Another kind of exception is not caught and fails the test.
template <class T, class F>
void expectRefused(ScriptedCloud& server, Task<T> call, F check) {
  try {
    server.run(std::move(call));
    ADD_FAILURE() << "no refusal";
  } catch (const TierRefused& e) {
    check(e);
  }
}

// Gives the text of the failure to reach the server, or a fixed text when the call succeeds, which
// cannot match the prefix the tests look for. A refusal passes through and fails the test, since
// it means the server did answer.
template <class T>
std::string unreachableText(asio::io_context& io, Task<T> call) {
  try {
    test::runTask(io, std::move(call));
  } catch (const TierUnreachable& e) {
    return e.what();
  }
  return "(reached)";
}

class LanTarget : public ::testing::Test {
 protected:
  LanTarget() : hub({kHostName}, {}) {}

  // The target runs on the hub's io_context, so hub.run drives both ends. It signs with
  // hub.identity, whose public key the tests then use to verify the requests.
  std::unique_ptr<LanSyncTarget> target(SyncTier tier, LanTimeouts timeouts = {}) {
    return std::make_unique<LanSyncTarget>(hub.io.get_executor(), tier, "127.0.0.1", hub.server.port(), hub.identity,
                                           "DEV-1", hub.clock,
                                           LanSyncTarget::Tls{clientContext(hub.ca, "dev-1"), kHostName}, timeouts);
  }
  void answer(http::status status, Json body) {
    // Status and body are captured by value because the reply is made later, when a request comes
    // in and this call has returned.
    hub.reply = [status, body](const auto&) { return ScriptedCloud::respond(status, dumpJson(body)); };
  }

  ScriptedCloud hub;
};

TEST_F(LanTarget, APullAsksForAPageOf200AndSignsThePathWithoutItsQuery) {
  test::Author station{"ST-S"};
  PullResult served;
  served.events = {station.next("patient.registered")};
  served.cursors = {{"ST-S", 1}};
  served.more = true;
  served.restamps = {{"E-9", "2026-03-04T05:00:00.000Z"}};
  answer(http::status::ok, served.toJson());
  auto lan = target(SyncTier::hub);
  EXPECT_EQ(lan->baseAddress(), std::string("https://") + kHostName + ":" + std::to_string(hub.server.port()));
  PullResult page = hub.run(lan->pull({{"ST-S", 0}, {"DEV-1", 3}}));
  EXPECT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.cursors, served.cursors);
  EXPECT_EQ(page.restamps, served.restamps);
  EXPECT_TRUE(page.more);

  // Stops the test here when nothing was sent, since the next line takes the first request.
  ASSERT_EQ(hub.seen.size(), 1u);
  const devcloud::HttpRequest& request = hub.seen[0];
  const std::string target(request.target());
  EXPECT_EQ(target, "/v1/events/since?since=" + encodeSince({{"ST-S", 0}, {"DEV-1", 3}}) + "&limit=200");
  EXPECT_EQ(request[RequestSigning::kDeviceHeader], "DEV-1");
  EXPECT_EQ(request[http::field::accept], "application/json");
  // The signed text holds the bare path, though the target above carries since and limit, so a
  // server has to cut off the query before it verifies. A GET signs an empty body.
  const std::string toSign = RequestSigning::stringToSign("GET", "/v1/events/since",
                                                           std::string(request[RequestSigning::kTimestampHeader]),
                                                           std::string(request[RequestSigning::kNonceHeader]), "");
  EXPECT_TRUE(RequestSigning::verify(hub.identity.signingKey().verifyingKey(), toSign,
                                     std::string(request[RequestSigning::kSignatureHeader])));
}

TEST_F(LanTarget, PushBlocksAndBlobsReadTheirAnswers) {
  auto lan = target(SyncTier::hub);
  test::Author self{"DEV-1"};
  const EventEnvelope e = self.next("patient.registered");
  // The extra braces make accepted a list holding one object, not an object itself.
  answer(http::status::ok, {{"accepted", {{{"event_id", e.eventId()}, {"server_time", "2026-03-04T05:06:07.080Z"}}}},
                            {"rejected", Json::array()},
                            {"watermarks", {{"DEV-1", 1}}}});
  PushResult pushed = hub.run(lan->push({e}));
  EXPECT_EQ(pushed.accepted, (std::vector<std::pair<std::string, std::string>>{{e.eventId(), "2026-03-04T05:06:07.080Z"}}));
  EXPECT_EQ(parseJson(hub.seen.back().body())["events"][0], e.toJson());
  EXPECT_EQ(hub.seen.back()[http::field::content_type], "application/json");

  struct BlockCase {
    Json answer;
    std::optional<IssuedBlock> expected;
  };
  // Null or plain text in place of the block counts as no block. A block without issued_by is put
  // down to "hub", and issued_at is passed over. The series and the range come from the answer,
  // not the request: asked for 500 receipt numbers, the last case still gives card 7 to 8.
  const std::vector<BlockCase> blocks = {
      {{{"block", nullptr}}, std::nullopt},
      {{{"block", "receipt"}}, std::nullopt},
      {{{"block", {{"series", "receipt"}, {"block_start", 1}, {"block_end", 500}}}}, IssuedBlock{"receipt", 1, 500, "hub"}},
      {{{"block", {{"series", "card"}, {"block_start", 7}, {"block_end", 8}, {"issued_by", "hub:H"}, {"issued_at", "x"}}}},
       IssuedBlock{"card", 7, 8, "hub:H"}},
  };
  for (const BlockCase& c : blocks) {
    answer(http::status::created, c.answer);
    EXPECT_EQ(hub.run(lan->requestBlock("receipt", 500)), c.expected) << c.answer;
  }
  EXPECT_EQ(hub.seen.back().target(), "/v1/devices/DEV-1/number-blocks");
  EXPECT_EQ(parseJson(hub.seen.back().body()), (Json{{"series", "receipt"}, {"size", 500}}));

  const Bytes bytes = {'p', 'd', 'f'};
  const std::string sha = sha256Hex(bytes);
  // A 201 with no body and no content type is enough for an upload to count as done.
  hub.reply = [](const auto&) { return ScriptedCloud::respond(http::status::created, "", std::nullopt); };
  EXPECT_TRUE(hub.run(lan->putBlob(sha, bytes, "application/pdf")));
  const devcloud::HttpRequest& put = hub.seen.back();
  EXPECT_EQ(put.target(), "/v1/blobs/" + sha);
  EXPECT_EQ(put[http::field::content_type], "application/pdf");
  EXPECT_EQ(put[http::field::content_length], "3");
  // The answer to an upload is not read as JSON, and the request names no type it accepts, unlike
  // the pull.
  EXPECT_FALSE(put.count(http::field::accept));
  // An upload is signed over the hash of its bytes, so the expected text is built from the hash
  // and not from the body.
  const std::string toSign = RequestSigning::stringToSignWithHash(
      "PUT", "/v1/blobs/" + sha, std::string(put[RequestSigning::kTimestampHeader]),
      std::string(put[RequestSigning::kNonceHeader]), RequestSigning::bodyHash(bytes));
  EXPECT_TRUE(RequestSigning::verify(hub.identity.signingKey().verifyingKey(), toSign,
                                     std::string(put[RequestSigning::kSignatureHeader])));

  // Served without a content type, so the media type falls back to application/octet-stream.
  hub.reply = [&](const auto&) { return ScriptedCloud::respond(http::status::ok, "pdf", std::nullopt); };
  std::optional<BlobBytes> fetched = hub.run(lan->getBlob(sha));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->bytes, bytes);
  EXPECT_EQ(fetched->mediaType, "application/octet-stream");
  // A 404 for a blob means that the hub does not hold it: the result is empty and nothing is
  // thrown. Other failures are refusals, as a later test shows.
  hub.reply = [](const auto&) { return ScriptedCloud::respond(http::status::not_found, "gone", "text/plain"); };
  EXPECT_FALSE(hub.run(lan->getBlob(sha)));
}

TEST_F(LanTarget, APeerIsAskedOnlyForPullsAndBlobs) {
  auto peer = target(SyncTier::peer);
  test::Author self{"DEV-1"};
  // On a peer target a push gives an empty result, not an error, so a caller must not take it to
  // mean that the events were accepted.
  PushResult pushed = hub.run(peer->push({self.next("patient.registered")}));
  EXPECT_TRUE(pushed.accepted.empty());
  EXPECT_TRUE(pushed.rejected.empty());
  EXPECT_TRUE(pushed.watermarks.empty());
  EXPECT_FALSE(hub.run(peer->putBlob(std::string(64, 'a'), Bytes{1}, "x/y")));
  EXPECT_FALSE(hub.run(peer->requestBlock("receipt", 500)));
  // Checked before the pull: the three calls above were answered by the target itself, with no
  // request sent.
  EXPECT_TRUE(hub.seen.empty());
  hub.run(peer->pull({}));
  EXPECT_EQ(hub.seen.size(), 1u);
}

TEST_F(LanTarget, ErrorAnswersAreRefusals) {
  auto lan = target(SyncTier::hub);
  struct Case {
    http::status status;
    std::string body;
    std::string error;
    std::string message;
  };
  // An empty body gives an error made from the status, http_500. A body with an error but no
  // message keeps its error and gets the message "refused".
  const std::vector<Case> cases = {
      {http::status::internal_server_error, "", "http_500", "refused"},
      {http::status::not_found, R"({"error":"not_a_hub","message":"this device is not the hub","server_time":"x"})",
       "not_a_hub", "this device is not the hub"},
      {http::status::unauthorized, R"({"error":"clock_skew"})", "clock_skew", "refused"},
  };
  for (const Case& c : cases) {
    hub.reply = [&](const auto&) { return ScriptedCloud::respond(c.status, c.body); };
    expectRefused(hub, lan->pull({}), [&](const TierRefused& e) {
      EXPECT_EQ(e.tier(), SyncTier::hub);
      EXPECT_EQ(e.error(), c.error);
      EXPECT_EQ(e.message(), c.message);
    });
  }
  // A good status with a list where an object belongs is a format error, not a refusal by the hub.
  hub.reply = [](const auto&) { return ScriptedCloud::respond(http::status::ok, "[1]"); };
  EXPECT_THROW(hub.run(lan->pull({})), FormatError);

  // For blobs the body is not used: the error is blob_refused for both statuses and the message
  // carries the number, such as "status 403".
  for (auto status : {http::status::internal_server_error, http::status::forbidden}) {
    hub.reply = [status](const auto&) { return ScriptedCloud::respond(status, "{}"); };
    const std::string expected = "status " + std::to_string(static_cast<int>(status));
    expectRefused(hub, lan->getBlob(std::string(64, 'a')), [&](const TierRefused& e) {
      EXPECT_EQ(e.error(), "blob_refused");
      EXPECT_EQ(e.message(), expected);
    });
    expectRefused(hub, lan->putBlob(std::string(64, 'a'), Bytes{1}, "x/y"), [&](const TierRefused& e) {
      EXPECT_EQ(e.error(), "blob_refused");
      EXPECT_EQ(e.message(), expected);
    });
  }
}

TEST_F(LanTarget, TheRelayedReleaseComesInChunksAndStopsPastItsSize) {
  auto lan = target(SyncTier::hub);
  // A hub without a release answers 404, which gives an empty result, while the 500 further down
  // is thrown as a refusal.
  answer(http::status::not_found, {{"error", "no_release"}, {"message", "this device relays no release"}});
  EXPECT_FALSE(hub.run(lan->releaseManifest()));
  answer(http::status::ok, {{"type", "release_manifest"}, {"version", "0.2.0"}});
  EXPECT_EQ((*hub.run(lan->releaseManifest()))["version"], "0.2.0");
  answer(http::status::internal_server_error, {{"error", "boom"}});
  EXPECT_THROW(hub.run(lan->releaseManifest()), TierRefused);

  // Long enough to arrive in several chunks, so that progress is told more than once.
  const std::string installer(300'000, 'i');
  hub.reply = [&](const auto&) { return ScriptedCloud::respond(http::status::ok, installer, "application/octet-stream"); };
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  auto seen = [&](std::int64_t soFar, std::int64_t expected) { progress.emplace_back(soFar, expected); };
  std::optional<Bytes> whole = hub.run(lan->releaseFile("setup-0.2.0.exe", seen, 300'000));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 300'000u);
  EXPECT_EQ(hub.seen.back().target(), "/v1/releases/setup-0.2.0.exe");
  ASSERT_GT(progress.size(), 1u) << "told after each chunk";
  // The last report has reached the full size, with the expected size beside it.
  EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{300'000, 300'000}));

  // A hub that sends more than it announced is not read to the end.
  std::optional<Bytes> over = hub.run(lan->releaseFile("setup-0.2.0.exe", {}, 1'000));
  ASSERT_TRUE(over);
  // The size is looked at as chunks arrive, so the result ends somewhere past the 1,000 announced
  // and well before the 300,000 sent. A caller can tell by the length that the file is not the one
  // announced.
  EXPECT_GT(over->size(), 1'000u);
  EXPECT_LT(over->size(), installer.size());

  hub.reply = [](const auto&) { return ScriptedCloud::respond(http::status::not_found, "{}"); };
  // The file itself follows the manifest: 404 is an empty result, and another bad status is
  // thrown.
  EXPECT_FALSE(hub.run(lan->releaseFile("setup-0.2.0.exe", seen, 300'000)));
  hub.reply = [](const auto&) { return ScriptedCloud::respond(http::status::bad_gateway, "{}"); };
  expectRefused(hub, lan->releaseFile("setup-0.2.0.exe", {}, 1), [](const TierRefused& e) {
    EXPECT_EQ(e.error(), "release_refused");
    EXPECT_EQ(e.message(), "status 502");
  });
}

TEST_F(LanTarget, ADeviceThatCannotBeTrustedOrReachedIsUnreachableOnEveryRequest) {
  auto other = devcloud::CertificateAuthority::create("Another facility");
  // Each server is wrong in one way only. This one has a certificate from the CA its client trusts
  // but for another name; the next has the right name from a CA its client does not trust.
  ScriptedCloud misnamed({"dev-x.lan.facility.example.test"}, {});
  ScriptedCloud strangers({kHostName}, {});
  // Must live until the loop is done, so that the port stays taken and no other program starts to
  // listen on it.
  const test::KeptPort kept(hub.io, test::KeptPort::Protocol::tcp);  // nobody listens on it
  const std::uint16_t closed = kept.port();
  struct Case {
    const char* name;
    std::uint16_t port;
    std::shared_ptr<asio::ssl::context> trust;
  };
  const std::vector<Case> cases = {
      {"certificate for another name", misnamed.server.port(), clientContext(misnamed.ca, "dev-1")},
      {"certificate of another CA", strangers.server.port(), clientContext(other, "dev-1")},
      {"nobody listening", closed, clientContext(hub.ca, "dev-1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Served from the hub's io_context: the other servers run on their own.
    asio::io_context& io = c.port == misnamed.server.port() ? misnamed.io : (c.port == strangers.server.port() ? strangers.io : hub.io);
    // Only the port and the trust change between cases; the expected host name stays kHostName,
    // which is what the misnamed server fails on.
    LanSyncTarget lan(io.get_executor(), SyncTier::hub, "127.0.0.1", c.port, hub.identity, "DEV-1", hub.clock,
                      LanSyncTarget::Tls{c.trust, kHostName});
    // Finding the prefix at position 0 means that the text starts with it. The same must hold for
    // blobs and release files, where an empty result would wrongly say that the hub was reached
    // and has none.
    EXPECT_EQ(unreachableText(io, lan.pull({})).rfind("TierUnreachable(hub: ", 0), 0u);
    EXPECT_EQ(unreachableText(io, lan.getBlob(std::string(64, 'a'))).rfind("TierUnreachable(hub: ", 0), 0u);
    EXPECT_EQ(unreachableText(io, lan.releaseFile("setup.exe", {}, 1)).rfind("TierUnreachable(hub: ", 0), 0u);
  }
}

TEST_F(LanTarget, AServerThatNeverAnswersIsUnreachable) {
  hub.hang = true;
  LanTimeouts quick;
  // Only the wait for the answer is cut to 200 ms; the other limits keep their defaults, so
  // connecting is not hurried.
  quick.answer = std::chrono::milliseconds(200);
  auto lan = target(SyncTier::hub, quick);
  const std::string text = unreachableText(hub.io, lan->pull({}));
  // The cause is checked too, since a failed connection would also count as unreachable.
  EXPECT_NE(text.find("timed out"), std::string::npos) << text;
}

}  // namespace
}  // namespace morvanta
