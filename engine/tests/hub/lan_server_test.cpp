// The LAN server on 127.0.0.1 with certificates made here: who may ask, the
// refusals in their order, the routes against the real LAN client, admissions
// and how connections are bounded.
#include "hub/lan_server.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/steady_timer.hpp>

#include "crypto/sha256.h"
#include "hub/lan_request.h"
#include "lan_fixture.h"
#include "secure_store/file_secure_store.h"
#include "sync/lan_sync_target.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using test::Author;
using test::TempDir;
using test::Outgoing;
using test::Reply;

// What a request without a body signs in place of a body hash. GET and HEAD requests use it
// throughout.
const std::string kEmptyHash = RequestSigning::bodyHash(std::string_view());

// Gives each test a fresh hub and three devices: one approved, one blocked, and one the hub has
// not been told of.
class LanServerTest : public ::testing::Test {
 protected:
  // The blocked device is approved first, so the hub has its record and the refusal it gets comes
  // from its status.
  LanServerTest() {
    hub.sync.approve(station);
    hub.sync.approve(blocked);
    hub.sync.setStatus(blocked, "blocked");
  }

  // Passing `at` shifts only the timestamp that is signed; the nonce is fresh either way.
  Outgoing signedGet(const Author& author, const std::string& path, std::optional<Instant> at = std::nullopt) {
    return {"GET", path, hub.signedBy(author, "GET", path, kEmptyHash, at)};
  }
  // Content-Type is appended after the signing headers, so their indexes stay the same as in a
  // signed GET.
  Outgoing signedPost(const Author& author, const std::string& path, const std::string& body) {
    Outgoing out{"POST", path, hub.signedBy(author, "POST", path, RequestSigning::bodyHash(body)), body};
    out.headers.emplace_back("Content-Type", "application/json");
    return out;
  }

  // Time enough for the 25 MiB upload below on a loaded machine, where the
  // client and the server share one thread.
  test::LanHub hub{LanServerLimits{60'000ms, 60'000ms, 8}};
  Author station{"ST-1"};
  Author blocked{"ST-B"};
  Author stranger{"ST-X"};
};

// Each case spoils a request in one way or more, and where two things are wrong the answer shows
// which check comes first. A request without a certificate for an unknown path, for example, gets
// client_certificate and not not_found.
TEST_F(LanServerTest, RefusalsComeInTheirOrderWithTheirStatusAndBody) {
  struct Case {
    const char* what;
    std::optional<std::string> certificate;  // the client certificate's CN
    // A function, so that the request is signed just before it is sent, with its own nonce, and
    // not when the table is built.
    std::function<Outgoing()> request;
    int status;
    std::string error;  // empty: no JSON body expected
    // False for the one case whose path and method match no route. A blob that is not held is also
    // "not_found", but its answer does carry server_time.
    bool serverTime = true;
  };
  const std::string since = "/v1/events/since";
  // The time window is 300 s either way with its ends included: 300 s passes, while 301 s ahead
  // and 300.001 s behind do not, so the difference is not rounded to seconds. The lease renewals
  // carry no signature and still get past "unsigned", so on that route the certificate alone says
  // who is asking.
  const std::vector<Case> cases = {
      {"no certificate", std::nullopt, [&] { return signedGet(station, since); }, 401, "client_certificate"},
      {"no certificate, unknown path", std::nullopt, [&] { return Outgoing{"GET", "/nowhere"}; }, 401,
       "client_certificate"},
      {"certificate of another device", "ST-2", [&] { return signedGet(station, since); }, 401, "client_identity"},
      {"unsigned", "ST-1", [&] { return Outgoing{"GET", since}; }, 401, "unsigned"},
      {"bad timestamp", "ST-1",
       [&] {
         // Changing the timestamp also breaks the signature. The answer is still bad_timestamp, so
         // the time is read before the signature is checked.
         Outgoing out = signedGet(station, since);
         out.headers[1].second = "yesterday";
         return out;
       },
       401, "bad_timestamp"},
      {"300 s ahead passes", "ST-1", [&] { return signedGet(station, since, hub.now() + 300s); }, 200, ""},
      {"300 s behind passes", "ST-1", [&] { return signedGet(station, since, hub.now() - 300s); }, 200, ""},
      {"301 s ahead", "ST-1", [&] { return signedGet(station, since, hub.now() + 301s); }, 401, "clock_skew"},
      {"a millisecond over 300 s behind", "ST-1", [&] { return signedGet(station, since, hub.now() - 300001ms); },
       401, "clock_skew"},
      {"unknown device", "ST-X", [&] { return signedGet(stranger, since); }, 401, "unknown_device"},
      {"blocked device", "ST-B", [&] { return signedGet(blocked, since); }, 401, "unknown_device"},
      {"signature over another path", "ST-1",
       [&] {
         // The path is part of what is signed, so a signature made for one route does not open
         // another.
         Outgoing out = signedGet(station, since);
         out.target = "/v1/releases/manifest";
         return out;
       },
       401, "bad_signature"},
      {"signature not base64url", "ST-1",
       [&] {
         // A signature that cannot be decoded is a malformed request, 400. One that decodes but
         // does not match is 401, as in the case before.
         Outgoing out = signedGet(station, since);
         out.headers[3].second = "@@not base64@@";
         return out;
       },
       400, "bad_request"},
      {"a path that exists only for POST", "ST-1", [&] { return signedGet(station, "/v1/events"); }, 404,
       "not_found", false},
      {"renewal for a device this hub did not admit", "ST-1",
       [&] { return Outgoing{"POST", "/v1/devices/ST-1/lease/renew", {}, "{}"}; }, 404, "device_unknown"},
      {"renewal for another device", "ST-1", [&] { return Outgoing{"POST", "/v1/devices/ST-2/lease/renew", {}, ""}; },
       401, "client_identity"},
      {"push that is not an object", "ST-1", [&] { return signedPost(station, "/v1/events", "[1]"); }, 400,
       "bad_json"},
      {"push of malformed JSON", "ST-1", [&] { return signedPost(station, "/v1/events", "{\"events\":"); }, 400,
       "bad_request"},
      {"push without a list", "ST-1", [&] { return signedPost(station, "/v1/events", "{}"); }, 400, "bad_batch"},
      {"push of a malformed envelope", "ST-1",
       [&] { return signedPost(station, "/v1/events", R"({"events":[{"event_id":1}]})"); }, 500, ""},
      {"number block for another device", "ST-1",
       [&] { return signedPost(station, "/v1/devices/ST-2/number-blocks", R"({"series":"card","size":5})"); }, 401,
       "client_identity"},
      {"number block size as text", "ST-1",
       [&] { return signedPost(station, "/v1/devices/ST-1/number-blocks", R"({"series":"card","size":"5"})"); }, 400,
       "bad_request"},
      {"number block when none is held", "ST-1",
       [&] { return signedPost(station, "/v1/devices/ST-1/number-blocks", R"({"series":"card","size":5})"); }, 409,
       "no_block"},
      {"blob not held", "ST-1", [&] { return signedGet(station, "/v1/blobs/" + std::string(64, 'a')); }, 404,
       "not_found"},
      {"no release", "ST-1", [&] { return signedGet(station, "/v1/releases/manifest"); }, 404, "no_release"},
      {"release file name", "ST-1", [&] { return signedGet(station, "/v1/releases/a%2Fb"); }, 400, "bad_request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = hub.send(c.request(), hub.clientTls(c.certificate));
    // A refusal has to arrive as an HTTP answer; a connection that is merely closed would leave
    // status at 0.
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.error.empty()) {
      // A 200 is checked by its status alone. A 500 must have an empty body, so nothing about the
      // failure inside reaches the client.
      if (c.status >= 500) {
        EXPECT_EQ(reply.body, "");
      }
      continue;
    }
    Json body = reply.json();
    EXPECT_EQ(body.value("error", ""), c.error);
    EXPECT_EQ(reply.headers["Content-Type"], "application/json");
    EXPECT_EQ(body.contains("server_time"), c.serverTime) << body;
    if (c.serverTime) {
      // The exact size keeps further members from slipping into a refusal. The comparison of
      // server_time with hub.now() holds because the engine's clock moves only when a test moves
      // it.
      EXPECT_EQ(body.size(), 3u);
      EXPECT_EQ(body["server_time"], formatTime(hub.now()));
    }
  }
  // None of the refused pushes may have left an event behind, including the malformed envelope
  // that ended in a 500.
  EXPECT_EQ(hub.sync.engine.scalar("SELECT COUNT(*) FROM events WHERE device_id = 'ST-1'"), 0);
}

// The same Outgoing is sent twice, byte for byte, on two connections, so the server has to
// remember nonces beyond the connection that brought them.
TEST_F(LanServerTest, ARepeatedNonceIsRefusedAsReplayed) {
  Outgoing once = signedGet(station, "/v1/events/since");
  EXPECT_EQ(hub.send(once, hub.clientTls("ST-1")).status, 200);
  Reply again = hub.send(once, hub.clientTls("ST-1"));
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.error(), "replayed");
  // Another device may use the same nonce.
  hub.sync.approve(Author{"ST-2"});
  // Signed as usual first; then the nonce is swapped for the one ST-1 used.
  Outgoing other = signedGet(Author{"ST-2"}, "/v1/events/since");
  other.headers[2].second = once.headers[2].second;
  // The nonce is part of the string to sign, so after the swap the signature has to be made again,
  // or the answer would be bad_signature.
  other.headers[3].second = RequestSigning::sign(
      Author{"ST-2"}.key, RequestSigning::stringToSignWithHash("GET", "/v1/events/since", other.headers[1].second,
                                                                other.headers[2].second, kEmptyHash));
  // Served, so nonces are counted per device. One shared list would let a station block another's
  // request by using its nonce first.
  EXPECT_EQ(hub.send(other, hub.clientTls("ST-2")).status, 200);
  // Once the window has passed, the skew check refuses it.
  hub.sync.engine.clock.advance(301s);
  EXPECT_EQ(hub.send(once, hub.clientTls("ST-1")).error(), "clock_skew");
}

// After the clock has gone 301 s forward and back, the first request's timestamp is inside the
// window again. A server that relied only on the nonces it still holds would serve it a second
// time.
TEST_F(LanServerTest, ARequestForgottenBeforeTheClockMovedBackIsStillAReplay) {
  Outgoing once = signedGet(station, "/v1/events/since");
  EXPECT_EQ(hub.send(once, hub.clientTls("ST-1")).status, 200);
  // Past the window, the next request makes the server forget the first's nonce.
  hub.sync.engine.clock.advance(301s);
  EXPECT_EQ(hub.send(signedGet(station, "/v1/events/since"), hub.clientTls("ST-1")).status, 200);
  // The offset is learned again and the corrected time moves back.
  hub.sync.engine.clock.advance(-301s);
  Reply again = hub.send(once, hub.clientTls("ST-1"));
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.error(), "replayed");
}

// Covers both sides of a clock that jumps ahead and is put right: old requests must stay refused,
// yet stations must not be locked out until real time catches up with the wrong time.
TEST_F(LanServerTest, AClockCorrectedBackServesFreshRequestsAndStillRefusesReplays) {
  const Author second{"ST-2"};
  hub.sync.approve(second);
  // Sends with a certificate for the author's own device id, so none of these requests fails on
  // client_identity.
  auto send = [&](const Outgoing& out, const Author& from) { return hub.send(out, hub.clientTls(from.deviceId)); };
  Outgoing captured = signedGet(station, "/v1/events/since");
  EXPECT_EQ(send(captured, station).status, 200);

  // A wrong offset is learned: the hub runs 601 s ahead. Stations on the
  // right time are refused for skew; one that took the hub's time is
  // served, and with it the hub forgets the nonces of before the jump.
  hub.sync.engine.clock.setOffset(601s);
  hub.sync.engine.clock.advance(20s);
  // The device clock without the offset, which is what a station on the right time would sign
  // with. The hub's corrected time is 601 s ahead of it, well beyond the 300 s allowed.
  const Instant real = hub.sync.engine.clock.deviceNow();
  EXPECT_EQ(send(signedGet(second, "/v1/events/since", real), second).error(), "clock_skew");
  // This request is signed about ten minutes ahead of real time and becomes the newest the hub has
  // served.
  EXPECT_EQ(send(signedGet(second, "/v1/events/since"), second).status, 200);

  // Corrected back: each station's fresh request is served at once.
  hub.sync.engine.clock.setOffset(0s);
  // By the device clock 30 s have passed since the first request (20 + 10), so its timestamp is
  // inside the window and the skew check cannot refuse it.
  hub.sync.engine.clock.advance(10s);
  // Its timestamp lies before that of the request served during the jump. A server refusing
  // whatever is older than the newest it has seen would turn it away.
  Outgoing fresh = signedGet(station, "/v1/events/since");
  EXPECT_EQ(send(fresh, station).status, 200);
  // The station that had signed with the wrong time is served as well, although its own last
  // timestamp now lies in the future.
  EXPECT_EQ(send(signedGet(second, "/v1/events/since"), second).status, 200);
  // The request captured before the jump, and one replayed inside the window, stay refused.
  for (const Outgoing* replayed : {&captured, &fresh}) {
    Reply again = send(*replayed, station);
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.error(), "replayed");
  }
}

TEST_F(LanServerTest, TimestampsOfAnyYearAreRefusedWithoutOverflow) {
  // 64 bits of microseconds reach about 292,271 years either side of 1970. Year -290280 is 292,250
  // years before it and just fits, but its distance to a present-day clock no longer does, so a
  // plain subtraction in the skew check would overflow. Year +290000 fits together with its
  // distance. Both can be read and are refused for skew, while the last cannot be read at all.
  const std::pair<const char*, const char*> cases[] = {
      {"-290280-01-01T00:00:00.000Z", "clock_skew"},
      {"+290000-01-01T00:00:00.000Z", "clock_skew"},
      {"+999999-12-31T23:59:59.999Z", "bad_timestamp"},  // past what 64 bits of microseconds hold
  };
  int n = 0;
  for (const auto& [timestamp, error] : cases) {
    // The headers are built directly because signedBy() takes an Instant and these timestamps must
    // go out as written. The "N-YEAR-" nonces cannot meet the fixture's "N-" and a number.
    Outgoing out{"GET", "/v1/events/since",
                 RequestSigning::headers(station.key, "GET", "/v1/events/since", "ST-1", timestamp,
                                         "N-YEAR-" + std::to_string(++n), kEmptyHash)};
    Reply refused = hub.send(out, hub.clientTls("ST-1"));
    EXPECT_EQ(refused.status, 401) << timestamp;
    EXPECT_EQ(refused.error(), error) << timestamp;
  }
}

TEST_F(LanServerTest, BodiesBeyondTheirBoundAreRefusedBeforeTheyAreRead) {
  // The body is declared and never sent: an answer at all shows that it was not waited for.
  const std::string blobPath = "/v1/blobs/" + std::string(64, 'b');
  // One byte over 8 MiB: 8,388,609. The signed hash is that of an empty body, which does not
  // matter here because the length is refused before any body could be hashed.
  Outgoing json{"POST", "/v1/events", hub.signedBy(station, "POST", "/v1/events", kEmptyHash), {}, 8u * 1024 * 1024 + 1};
  Reply bigJson = hub.send(json, hub.clientTls("ST-1"));
  EXPECT_EQ(bigJson.status, 413);
  EXPECT_EQ(bigJson.error(), "too_large");

  // Both unsigned and too large, by one byte over 26,214,400. The answer is "unsigned", so a
  // client that has not signed learns nothing about the size limit.
  Outgoing unsignedBlob{"PUT", blobPath, {}, {}, 26'214'401};
  EXPECT_EQ(hub.send(unsignedBlob, hub.clientTls("ST-1")).error(), "unsigned");
  // The same length with signed headers gets as far as the size check.
  Outgoing blob{"PUT", blobPath, hub.signedBy(station, "PUT", blobPath, kEmptyHash), {}, 26'214'401};
  Reply bigBlob = hub.send(blob, hub.clientTls("ST-1"));
  EXPECT_EQ(bigBlob.status, 413);
  EXPECT_EQ(bigBlob.json()["message"], "blobs are at most 25 MB");

  // Exactly 25 MiB is taken.
  std::string bytes(26'214'400, 'x');
  const std::string sha = sha256Hex(bytes);
  // The path names the hash of the bytes and the signature covers the same body, so the size is
  // the only thing on its limit here.
  Outgoing full{"PUT", "/v1/blobs/" + sha,
                hub.signedBy(station, "PUT", "/v1/blobs/" + sha, RequestSigning::bodyHash(bytes)), bytes};
  // 201 says that the blob is new to the hub; storing one it already holds answers 200.
  EXPECT_EQ(hub.send(full, hub.clientTls("ST-1")).status, 201);
  EXPECT_TRUE(hub.blobs.has(sha));
}

TEST_F(LanServerTest, OpenRoutesAnswerWithoutACertificateAndHeadHasNoBody) {
  Reply hello = hub.send({"GET", "/v1/hello"}, hub.clientTls(std::nullopt));
  ASSERT_EQ(hello.status, 200);
  // The whole object is compared, so a member added to the answer fails this test too.
  EXPECT_EQ(hello.json(), (Json{{"facility_id", "FAC-1"},
                                {"device_id", "HUB"},
                                {"role", "hub"},
                                {"capability_hash", CapabilitySet{Capability::admin}.hash()},
                                {"app_version", "0.1.0+1"},
                                {"hub_epoch", 1}}));
  Reply time = hub.send({"GET", "/time"}, hub.clientTls(std::nullopt));
  EXPECT_EQ(time.json(), (Json{{"server_time", formatTime(hub.now())}, {"device_id", "HUB"}, {"role", "hub"}}));

  Reply head = hub.send({"HEAD", "/time"}, hub.clientTls(std::nullopt));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["Content-Type"], "application/json");
  // HEAD declares the length that the GET above really had, although no body follows.
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(time.body.size()));
  EXPECT_EQ(head.body, "");

  // HEAD of a signed GET route is checked as the GET is, with "HEAD" signed.
  Outgoing pullHead{"HEAD", "/v1/events/since", hub.signedBy(station, "HEAD", "/v1/events/since", kEmptyHash)};
  Reply pulled = hub.send(pullHead, hub.clientTls("ST-1"));
  EXPECT_EQ(pulled.status, 200);
  EXPECT_EQ(pulled.body, "");
  // Without signed headers the HEAD is refused like the GET, so it cannot be used to probe a
  // signed route.
  EXPECT_EQ(hub.send({"HEAD", "/v1/events/since"}, hub.clientTls("ST-1")).status, 401);
}

// The certificate carries the name of an approved station, so only its issuer is wrong.
TEST_F(LanServerTest, ACertificateOfAnotherAuthorityFailsTheHandshake) {
  devcloud::CertificateAuthority other = devcloud::CertificateAuthority::create("Other CA");
  devcloud::IssuedCertificate own = other.issue({"ST-1", {}, {}, false, true});
  // Built by hand because clientTls() issues from the hub's own CA. The client still trusts that
  // CA, so it accepts the server and the rejection comes from the server's side.
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  tls->add_certificate_authority(asio::buffer(hub.ca.rootPem()));
  tls->set_verify_mode(asio::ssl::verify_peer);
  tls->use_certificate_chain(asio::buffer(own.certPem));
  tls->use_private_key(asio::buffer(own.keyPem), asio::ssl::context::pem);
  // Even /time, which asks for no certificate, gives no answer. The test does not ask where the
  // exchange broke off: with TLS 1.3 a client can finish its handshake before the server's
  // rejection arrives.
  EXPECT_FALSE(hub.send({"GET", "/time"}, tls).answered);
  // The same request with a certificate from the right CA succeeds, which rules out other causes.
  EXPECT_EQ(hub.send({"GET", "/time"}, hub.clientTls("ST-1")).status, 200);
}

TEST_F(LanServerTest, AStationRoleServesPullsButNoPushes) {
  // The second argument is the epoch that /v1/hello reports as hub_epoch. The role changes on a
  // running server, with no restart.
  hub.backend->setRole("station", 2);
  // An empty batch is a valid push, as the last line of this test shows, so the 404 comes from the
  // role and not from the body.
  Reply push = hub.send(signedPost(station, "/v1/events", R"({"events":[]})"), hub.clientTls("ST-1"));
  EXPECT_EQ(push.status, 404);
  EXPECT_EQ(push.error(), "not_a_hub");
  EXPECT_EQ(hub.send(signedGet(station, "/v1/events/since"), hub.clientTls("ST-1")).status, 200);
  EXPECT_EQ(hub.send({"GET", "/v1/hello"}, hub.clientTls(std::nullopt)).json()["hub_epoch"], 2);
  hub.backend->setRole("hub", 3);
  EXPECT_EQ(hub.send(signedPost(station, "/v1/events", R"({"events":[]})"), hub.clientTls("ST-1")).status, 200);
}

// The station side as it ships: the LAN target over TLS against the server.
class LanServerWithTarget : public LanServerTest {
 protected:
  // The device id goes into the identity before its key is approved under the same id. The hub
  // then holds the key that the LAN target signs with, and the TLS certificate names the same
  // device.
  LanServerWithTarget() {
    identity = DeviceIdentity::loadOrCreate(store).withDeviceId(store, "ST-L");
    Author self{"ST-L"};
    self.key = identity.signingKey();
    hub.sync.approve(self);
    stationTls = hub.clientTls("ST-L");
  }
  // Built after the server has started, because it needs the port that was really bound. kHubHost
  // is the name the hub's certificate is issued for.
  std::unique_ptr<LanSyncTarget> target() {
    return std::make_unique<LanSyncTarget>(hub.io.get_executor(), SyncTier::hub, "127.0.0.1", hub.server->boundPort(),
                                           identity, "ST-L", hub.sync.engine.clock,
                                           LanSyncTarget::Tls{stationTls, test::kHubHost});
  }
  // Runs a client task on the hub's io_context, where the server answers it at the same time.
  template <class T>
  T run(Task<T> task) {
    return test::runTask(hub.io, std::move(task));
  }

  TempDir dir;
  // Declared after dir and before identity, since each is initialised from the one above it.
  FileSecureStore store{"", dir.path() / "store"};
  DeviceIdentity identity = DeviceIdentity::loadOrCreate(store);
  std::shared_ptr<asio::ssl::context> stationTls;
};

TEST_F(LanServerWithTarget, PushPullBlocksAndBlobsGoThroughTheEngine) {
  Author self{"ST-L"};
  // Uses the identity's key, so events made by this Author match what the hub has approved for
  // ST-L.
  self.key = identity.signingKey();
  std::vector<EventEnvelope> batch;
  // A new Author starts its own sequence, so 200 events bring the watermark for ST-L to 200.
  for (int i = 0; i < 200; ++i) batch.push_back(self.next("patient.registered"));
  auto lan = target();
  PushResult pushed = run(lan->push(batch));
  EXPECT_EQ(pushed.accepted.size(), 200u);
  EXPECT_TRUE(pushed.rejected.empty());
  EXPECT_EQ(pushed.watermarks.at("ST-L"), 200);
  // Every event taken from a station is also queued in the hub's outbox, from where it can be
  // passed on.
  EXPECT_EQ(hub.sync.engine.scalar("SELECT COUNT(*) FROM outbox"), 200);

  // The caller says it holds ST-L's events up to 150. The page's watermark must still reach the
  // last one, 200.
  PullResult page = run(lan->pull({{"ST-L", 150}}));
  EXPECT_EQ(page.watermarks.at("ST-L"), 200);

  hub.numbers.addBlock("card", 1, 2000, "cloud");
  struct Size {
    std::int64_t asked, given;
  };
  // A requested size is brought into the range 1 to 500: 0 gives 1, 10,000 gives 500 and 7 stays
  // 7. Together they take 508 of the 2,000 numbers added, so the block cannot run out here.
  for (Size s : std::vector<Size>{{0, 1}, {10'000, 500}, {7, 7}}) {
    std::optional<IssuedBlock> block = run(lan->requestBlock("card", s.asked));
    ASSERT_TRUE(block) << s.asked;
    // Both ends belong to the block, hence the + 1: a block from 1 to 1 holds one number.
    EXPECT_EQ(block->blockEnd - block->blockStart + 1, s.given);
    EXPECT_EQ(block->issuedBy, "hub:HUB");
  }

  const Bytes pdf = {'%', 'P', 'D', 'F'};
  const std::string sha = sha256Hex(pdf);
  // Asked before the upload, to show that the hub does not hold the blob yet.
  Reply absent = hub.send({"HEAD", "/v1/blobs/" + sha, hub.signedBy(self, "HEAD", "/v1/blobs/" + sha, kEmptyHash)},
                          stationTls);
  EXPECT_EQ(absent.status, 404);
  EXPECT_TRUE(run(lan->putBlob(sha, pdf, "application/pdf")));
  std::optional<BlobBytes> back = run(lan->getBlob(sha));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes, pdf);
  EXPECT_EQ(back->mediaType, "application/pdf");
  // The second upload of the same bytes is accepted with 200, so a station may repeat one whose
  // answer it lost.
  Reply again = hub.send({"PUT", "/v1/blobs/" + sha,
                          hub.signedBy(self, "PUT", "/v1/blobs/" + sha, RequestSigning::bodyHash(pdf)),
                          std::string(pdf.begin(), pdf.end())},
                         stationTls);
  EXPECT_EQ(again.status, 200);
  // The signature fits the body that is sent, but the path names another hash. The content is
  // therefore checked against its name separately from the signature.
  Reply wrong = hub.send({"PUT", "/v1/blobs/" + std::string(64, 'c'),
                          hub.signedBy(self, "PUT", "/v1/blobs/" + std::string(64, 'c'), RequestSigning::bodyHash(pdf)),
                          std::string(pdf.begin(), pdf.end())},
                         stationTls);
  EXPECT_EQ(wrong.status, 422);
  EXPECT_EQ(wrong.error(), "hash_mismatch");

  // The target turns the server's 404 for a missing release into an empty result and does not
  // throw.
  EXPECT_EQ(run(lan->releaseManifest()), std::nullopt);
}

TEST_F(LanServerWithTarget, AVoucherAdmitsAStationWhoseRequestsTheHubThenTakes) {
  const Json voucher = hub.platform.voucher("V-1", hub.now());
  const std::string publicKey = SigningKey::generate("x").verifyingKey().publicKeyBase64();
  Json body = {{"voucher", voucher}, {"public_key", publicKey}, {"hostname", "front-desk"}};
  // Sent without a certificate or signed headers, since the station has neither yet; the voucher
  // is what admits it.
  Reply admitted = hub.send({"POST", "/v1/enrol", {}, dumpJson(body)}, hub.clientTls(std::nullopt));
  ASSERT_EQ(admitted.status, 201) << admitted.body;
  Json answer = admitted.json();
  const std::string id = answer["device_id"];
  std::vector<std::string> members;
  for (const auto& [name, value] : answer.items()) members.push_back(name);
  // Compared as a list, so the test fixes the members' names and also their order.
  EXPECT_EQ(members, (std::vector<std::string>{"device_id", "status", "role", "certificate", "capability_set",
                                               "capability_hash", "lease", "hub_delegation", "tls", "commands"}));
  // The voucher lists reception before lab. The answer has them in the capability set's own order.
  EXPECT_EQ(answer["capability_set"], (Json{"lab", "reception"}));

  // The very same body again: a voucher admits one device, and repeating the request does not
  // return the first answer.
  Reply spent = hub.send({"POST", "/v1/enrol", {}, dumpJson(body)}, hub.clientTls(std::nullopt));
  EXPECT_EQ(spent.status, 409);
  EXPECT_EQ(spent.error(), "voucher_spent");

  // The issued certificate is in peers: the new station's signed requests pass.
  std::optional<Peer> peer = PeersTable::find(*hub.sync.engine.db, id);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->status, "approved");
  EXPECT_EQ(peer->hostname, std::optional<std::string>("front-desk"));
  EXPECT_EQ(parseJson(*peer->certificate), answer["certificate"]);
  // trustedKeys() gives a lookup function, the same kind the backend uses to find the key for a
  // signed request.
  EXPECT_TRUE(HubServerBackend::trustedKeys(*hub.sync.engine.db)(id));

  // The renewal succeeds because this hub admitted the device. ST-1, approved but not admitted
  // here, gets device_unknown on the same route.
  Reply renewed = hub.send({"POST", "/v1/devices/" + id + "/lease/renew"}, hub.clientTls(id));
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(renewed.json()["hub_delegation"], answer["hub_delegation"]);

  // After the engine reopens, the admission is known from its event.
  test::LanHub& h = hub;
  // Reads the admission back from the event log, as a restart would. The authority is made again
  // after it, because it works on the ledger; the backend is not, so the checks below ask the
  // ledger and the authority directly.
  h.ledger = std::make_unique<HubLedger>(HubLedger::fromLog(*h.sync.engine.db, test::kHubId));
  h.authority = h.makeAuthority(h.platform.delegation(h.hubKey, h.now()));
  EXPECT_EQ(h.ledger->device(id)->capabilities, (CapabilitySet{Capability::reception, Capability::lab}));
  EXPECT_TRUE(h.ledger->voucherSpent("V-1"));
  EXPECT_FALSE(HubLedger::fromLog(*h.sync.engine.db, "HUB-2").device(id)) << "admitted by this hub only";
  EXPECT_NO_THROW(h.authority->renewLease(id));
  // And a projector rebuild keeps the admitted station trusted.
  h.sync.engine.runner->rebuild();
  EXPECT_EQ(PeersTable::find(*h.sync.engine.db, id)->status, "approved");
}

// The voucher may count as spent only once the admission's event is stored. In the other order a
// full disk would use up the voucher and admit nobody.
TEST_F(LanServerWithTarget, AnAdmissionWhoseEventFailsLeavesTheVoucherUnspent) {
  Json body = {{"voucher", hub.platform.voucher("V-2", hub.now())}, {"public_key", "a2V5"}};
  hub.failAppend = true;
  Reply failed = hub.send({"POST", "/v1/enrol", {}, dumpJson(body)}, hub.clientTls(std::nullopt));
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "");
  EXPECT_FALSE(hub.ledger->voucherSpent("V-2"));
  hub.failAppend = false;
  // The same request now succeeds, so the failed attempt left nothing behind that stands in its
  // way.
  EXPECT_EQ(hub.send({"POST", "/v1/enrol", {}, dumpJson(body)}, hub.clientTls(std::nullopt)).status, 201);
}

// Runs the io_context for a while, so that the server can act on its timers.
void runFor(asio::io_context& io, std::chrono::milliseconds span) {
  // The server keeps an accept pending, so run() would not return by itself; the timer's handler
  // stops it.
  asio::steady_timer timer(io, span);
  timer.async_wait([&](const boost::system::error_code&) { io.stop(); });
  // Once an io_context has been stopped or has run out of work, run() returns at once until
  // restart() is called. The second restart leaves it ready for the next caller.
  io.restart();
  io.run();
  io.restart();
}

// Runs the io_context until `done` holds or `bound` has passed, whichever
// comes first, so that a loaded machine waits longer instead of failing.
void runUntil(asio::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // Taken from the steady clock, so changes to the system time neither shorten nor stretch the
  // wait.
  const auto until = std::chrono::steady_clock::now() + bound;
  io.restart();
  while (!done() && std::chrono::steady_clock::now() < until) io.run_for(10ms);
  io.restart();
}

// Reads from `socket` while the server goes on running: what ended the read,
// or operation_aborted when nothing did within `bound`. A blocking read would
// hold the server up, and Asio waits past SO_RCVTIMEO.
boost::system::error_code readUntilClosed(asio::io_context& io, asio::ip::tcp::socket& socket,
                                          std::chrono::milliseconds bound) {
  std::array<char, 16> scratch{};
  std::optional<boost::system::error_code> ended;
  // The handler writes to locals of this function, so the function must not return before the
  // handler has run.
  socket.async_read_some(asio::buffer(scratch), [&](const boost::system::error_code& ec, std::size_t) { ended = ec; });
  runUntil(io, [&] { return ended.has_value(); }, bound);
  if (ended) return *ended;
  // Cancelling only asks for the read to end. The handler still has to run, so the context is
  // driven once more before scratch and ended go out of scope.
  socket.cancel();
  runUntil(io, [&] { return ended.has_value(); }, bound);
  return asio::error::operation_aborted;
}

TEST_F(LanServerWithTarget, TheRelayedReleaseIsServedAndItsInstallerStreamed) {
  // The installer's name carries the version's "+", which travels %-escaped.
  const std::string installerName = "MorvantaSetup-0.2.0+2-2.exe";
  const std::string installer(300'000, 'i');
  hub.release.folder = dir.path();
  devcloud::writePrivateFile(dir / installerName, installer);
  hub.release.manifest = Json{{"version", "0.2.0+2"}, {"file", installerName}};
  auto lan = target();
  EXPECT_EQ(run(lan->releaseManifest()), hub.release.manifest);
  std::int64_t seen = 0;
  // The last argument is the size expected, and the callback reports the bytes received so far.
  // Its last call must have reached the full 300,000.
  std::optional<Bytes> file = run(lan->releaseFile(
      installerName, [&](std::int64_t soFar, std::int64_t) { seen = soFar; },
      static_cast<std::int64_t>(installer.size())));
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin(), file->end()), installer);
  EXPECT_EQ(seen, static_cast<std::int64_t>(installer.size()));

  // The signature covers the path as it is sent, with "%2B" in place of "+". Signing the plain
  // name would not match what the server receives.
  const std::string path = "/v1/releases/MorvantaSetup-0.2.0%2B2-2.exe";
  Reply head = hub.send({"HEAD", path, hub.signedBy(Author{"ST-1"}, "HEAD", path, kEmptyHash)}, hub.clientTls("ST-1"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(installer.size()));
  EXPECT_EQ(head.headers["Content-Type"], "application/octet-stream");
  EXPECT_EQ(head.body, "");
  // A file that is not in the folder gives an empty result, as a missing manifest does.
  EXPECT_EQ(run(lan->releaseFile("other.deb", {}, 10)), std::nullopt);
}

TEST(LanServerStart, FailuresToStartAreRaisedAndStopDropsConnections) {
  test::LanHub hub;
  EXPECT_TRUE(hub.server->running());
  EmbeddedServer taken(hub.io.get_executor(), *hub.backend, TlsConfig{}, "127.0.0.1",
                       hub.server->boundPort());
  EXPECT_ANY_THROW(taken.start());  // no TLS material
  devcloud::IssuedCertificate own = hub.ca.issue({"HUB", {test::kHubHost}, {}, true, true});
  // This one has proper TLS material, so the port already in use is all that can fail.
  EmbeddedServer samePort(hub.io.get_executor(), *hub.backend, TlsConfig{own.certPem, own.keyPem, hub.ca.rootPem()},
                          "127.0.0.1", hub.server->boundPort());
  EXPECT_THROW(samePort.start(), boost::system::system_error);
  EXPECT_FALSE(samePort.running());
  // After a failed start, boundPort() still reports the port that was asked for, so running() is
  // what tells whether the server listens.
  EXPECT_EQ(samePort.boundPort(), hub.server->boundPort());

  asio::ip::tcp::socket waiting(hub.io);
  // A blocking connect works although the server is not running at this moment: the system
  // completes the connection from the listen queue, and runFor() then lets the server accept it.
  waiting.connect({asio::ip::make_address("127.0.0.1"), hub.server->boundPort()});
  runFor(hub.io, 50ms);
  EXPECT_EQ(hub.server->openConnections(), 1u);
  hub.server->stop();
  // stop() only begins the closing; the connection's handlers need the context to run before the
  // count falls to 0.
  runFor(hub.io, 50ms);
  EXPECT_EQ(hub.server->openConnections(), 0u);
  EXPECT_FALSE(hub.server->running());
  EXPECT_FALSE(hub.send({"GET", "/time"}, hub.clientTls(std::nullopt)).answered);
}

TEST(LanServerLimits, ASlowRequestTimesOutAndConnectionsBeyondTheCapAreClosed) {
  test::LanHub hub{LanServerLimits{2'000ms, 1'000ms, 2}};
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), hub.server->boundPort());
  std::array<asio::ip::tcp::socket, 3> sockets{asio::ip::tcp::socket(hub.io), asio::ip::tcp::socket(hub.io),
                                               asio::ip::tcp::socket(hub.io)};
  sockets[0].connect(at);
  sockets[1].connect(at);
  // Waits until both are accepted, so that the third is certain to be the one over the cap of 2.
  runUntil(hub.io, [&] { return hub.server->openConnections() == 2; }, 5'000ms);
  EXPECT_EQ(hub.server->openConnections(), 2u);
  sockets[2].connect(at);
  // An end of file means the server closed the connection. Had it been left waiting, the helper
  // would return operation_aborted.
  EXPECT_EQ(readUntilClosed(hub.io, sockets[2], 5'000ms), asio::error::eof);  // closed at once
  EXPECT_EQ(hub.server->openConnections(), 2u);

  // The two that never finish their handshake are dropped after the time-out.
  runUntil(hub.io, [&] { return hub.server->openConnections() == 0; }, 10'000ms);
  EXPECT_EQ(hub.server->openConnections(), 0u);
  const boost::system::error_code dropped = readUntilClosed(hub.io, sockets[0], 5'000ms);
  EXPECT_TRUE(dropped);
  // Depending on the system the drop shows as an end of file or as a reset, so any error counts
  // except the one that means nothing happened.
  EXPECT_NE(dropped, asio::error::operation_aborted);
  // The dropped connections have given their places back, or this request would be over the cap.
  EXPECT_EQ(hub.send({"GET", "/time"}, hub.clientTls(std::nullopt)).status, 200);

  // A client that goes away mid-request costs nothing.
  asio::ip::tcp::socket gone(hub.io);
  gone.connect(at);
  // Lets the server accept the connection first, so that the close meets one it is already
  // serving.
  runFor(hub.io, 20ms);
  gone.close();
  runFor(hub.io, 50ms);
  EXPECT_EQ(hub.server->openConnections(), 0u);
}

TEST(LanServerLimits, OneAddressHoldsSixteenAndABareConnectionOnlyItsHandshakeTime) {
  // The two times are set far apart, and the wait of 15 s near the end lies between them, so
  // connections gone by then were ended by the handshake's 3 s and not by the request's 20 s.
  LanServerLimits limits;
  limits.requestTimeout = 20'000ms;
  limits.handshakeTimeout = 3'000ms;
  test::LanHub hub{limits};
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), hub.server->boundPort());
  std::vector<asio::ip::tcp::socket> sockets;
  for (int i = 0; i < 17; ++i) {
    sockets.emplace_back(hub.io);
    sockets.back().connect(at);
  }
  // Connections are accepted in the order they were made, so the last of the 17 is the one turned
  // away.
  EXPECT_EQ(readUntilClosed(hub.io, sockets[16], 5'000ms), asio::error::eof);  // the seventeenth, closed at once
  EXPECT_EQ(hub.server->openConnections(), 16u);

  // A neighbour at another address still has its place.
  asio::ip::tcp::socket neighbour(hub.io);
  neighbour.open(asio::ip::tcp::v4());
  // Binding to another loopback address makes the server see a different client address.
  neighbour.bind({asio::ip::make_address("127.0.0.2"), 0});
  neighbour.connect(at);
  runUntil(hub.io, [&] { return hub.server->openConnections() == 17; }, 2'000ms);
  // Seventeen are open at once, so the refusal above came from the limit per address and not from
  // the cap on all connections.
  EXPECT_EQ(hub.server->openConnections(), 17u);

  // None of them starts its handshake: each goes after the handshake's time,
  // long before the request's.
  runUntil(hub.io, [&] { return hub.server->openConnections() == 0; }, 15'000ms);
  EXPECT_EQ(hub.server->openConnections(), 0u);
  EXPECT_EQ(hub.send({"GET", "/time"}, hub.clientTls(std::nullopt)).status, 200);
}

// Uses a TLS client that shares no code with the fixture and checks the server's name as well as
// its issuer.
TEST(LanServerTls, CurlReadsHelloWithItsClientCertificate) {
  test::LanHub hub;
  TempDir dir;
  devcloud::IssuedCertificate own = hub.ca.issue({"ST-C", {}, {}, false, true});
  devcloud::writePrivateFile(dir / "cert.pem", own.certPem);
  devcloud::writePrivateFile(dir / "key.pem", own.keyPem);
  devcloud::writePrivateFile(dir / "ca.pem", hub.ca.rootPem());
  const std::string port = std::to_string(hub.server->boundPort());
  const std::string command = "curl --silent --show-error --max-time 20 --cert " + (dir / "cert.pem").string() +
                              " --key " + (dir / "key.pem").string() + " --cacert " + (dir / "ca.pem").string() +
                              " --resolve " + test::kHubHost + ":" + port + ":127.0.0.1 https://" + test::kHubHost +
                              ":" + port + "/v1/hello 2>&1";

  // Keeps run() from returning should the context be without work for a moment.
  auto work = asio::make_work_guard(hub.io);
  // Reading from the pipe blocks this thread, so the server needs a thread of its own to answer
  // curl.
  std::thread loop([&] { hub.io.run(); });
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 512> chunk{};
    while (std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), n);
    pclose(pipe);
  }
  work.reset();
  // The pending accept would keep run() going even without the guard. The thread is joined before
  // the hub is used or destroyed again.
  hub.io.stop();
  loop.join();
  Json hello = parseJson(out);
  EXPECT_EQ(hello["facility_id"], "FAC-1");
  EXPECT_EQ(hello["device_id"], "HUB");
}

TEST(LanRequestReading, PathsQueriesAndSubjects) {
  using LanRequest::Route;
  struct RouteCase {
    const char* method;
    const char* path;
    Route route;
    const char* segment;
  };
  // HEAD shares the GET's route for hello but has its own for blobs. A trailing slash matches
  // nothing, a known path with the wrong method gives none, and "manifest" is matched before it
  // could be taken for the name of a release file.
  for (const RouteCase& c : std::vector<RouteCase>{
           {"GET", "/time", Route::time, ""},
           {"HEAD", "/v1/hello", Route::hello, ""},
           {"GET", "/time/", Route::none, ""},
           {"POST", "/v1/devices/D-1/lease/renew", Route::leaseRenew, "D-1"},
           {"POST", "/v1/devices/D-1/number-blocks", Route::numberBlocks, "D-1"},
           {"GET", "/v1/events", Route::none, ""},
           {"HEAD", "/v1/blobs/abc", Route::blobHead, "abc"},
           {"PUT", "/v1/blobs/abc", Route::blobPut, "abc"},
           {"GET", "/v1/releases/manifest", Route::releaseManifest, ""},
           {"GET", "/v1/releases/setup.deb", Route::releaseFile, "setup.deb"},
           {"DELETE", "/v1/blobs/abc", Route::none, ""},
       }) {
    LanRequest::Match m = LanRequest::match(c.method, c.path);
    EXPECT_EQ(m.route, c.route) << c.method << " " << c.path;
    EXPECT_EQ(m.segment, c.segment) << c.path;
  }
  // A key without "=" gives an empty value, which differs from a key that is absent. Keys are
  // compared whole, so "xlimit" does not answer for "limit".
  EXPECT_EQ(LanRequest::queryValue("since=abc&limit=5", "limit"), std::optional<std::string_view>("5"));
  EXPECT_EQ(LanRequest::queryValue("limit", "limit"), std::optional<std::string_view>(""));
  EXPECT_EQ(LanRequest::queryValue("xlimit=5", "limit"), std::nullopt);

  struct SubjectCase {
    const char* subject;
    std::optional<std::string> device;
  };
  // Subjects come separated by slashes or by commas. Spaces around the value are dropped, an empty
  // CN is passed over in favour of a later one ("/CN=/CN=DEV-5" gives DEV-5), and "XCN" does not
  // count as a CN.
  for (const SubjectCase& c : std::vector<SubjectCase>{
           {"/CN=DEV-1", "DEV-1"},
           {"/O=Facility/CN= DEV-2 /OU=x", "DEV-2"},
           {"O=Facility, CN=DEV-3", "DEV-3"},
           {"/XCN=DEV-4", std::nullopt},
           {"/CN=/CN=DEV-5", "DEV-5"},
           {"/CN=  /O=x", std::nullopt},
           {"/O=x", std::nullopt},
       }) {
    EXPECT_EQ(LanRequest::deviceIdFromSubject(c.subject), c.device) << c.subject;
  }
  // The device id is lowercased to form the host name.
  EXPECT_EQ(lanHostnameOf("01HDEV", "facility.example"), "01hdev.lan.facility.example");
}

}  // namespace
}  // namespace morvanta
