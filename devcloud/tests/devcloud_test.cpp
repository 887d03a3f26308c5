/*
 * Tests the development cloud by handing HTTP requests to DevCloud::handle() and by running its
 * admin command line through a fixture. DevCloudChecks owns a cloud whose clock is the field now_,
 * so a test expires something by moving that field. Its tests enrol a device with a pairing code,
 * then sign requests with the same key under the id they got back. The DevCloudAdmin tests use
 * DevCloudFixture instead, and check both the printed text and the state the commands leave in the
 * cloud.
 */
#include "dev_cloud.h"

#include <gtest/gtest.h>

#include <boost/beast/http.hpp>

#include "admin_cli.h"
#include "clock/clock.h"
#include "cloud/request_signing.h"
#include "core/json.h"
#include "crypto/sha256.h"
#include "devcloud_fixture.h"
#include "ids/ulid.h"

namespace morvanta::devcloud {
namespace {

namespace http = boost::beast::http;

// Requests handed straight to the devcloud, signed as a device signs them,
// so that each check can be broken on its own.
class DevCloudChecks : public ::testing::Test {
 protected:
  // The clock callback reads now_ through this on every call, so a later change to now_ is seen by
  // the cloud at once. Members are built in declaration order, which is why dir_ and now_ have to
  // stay declared above cloud_.
  DevCloudChecks() : cloud_(dir_ / "cloud", [this] { return now_; }) {}

  HttpRequest signedRequest(http::verb method, const std::string& path, const std::string& device,
                            const SigningKey& key, std::string body = {}, std::optional<std::string> nonce = {},
                            Instant sent = {}) {
    HttpRequest r(method, path, 11);
    // A default Instant stands for "sent now", so the device's time and the cloud's agree unless a
    // test passes another one.
    const std::string ts = formatTime(sent == Instant{} ? now_ : sent);
    // Without an explicit nonce a fresh ULID is used, so that two otherwise equal requests do not
    // count as a replay.
    const std::string n = nonce.value_or(ids_.next());
    r.set(RequestSigning::kDeviceHeader, device);
    r.set(RequestSigning::kTimestampHeader, ts);
    r.set(RequestSigning::kNonceHeader, n);
    r.set(RequestSigning::kSignatureHeader,
          RequestSigning::sign(key, RequestSigning::stringToSign(std::string(r.method_string()), path, ts, n, body)));
    // The body is moved only after it has been signed; moving it earlier would sign whatever the
    // move left behind.
    r.body() = std::move(body);
    return r;
  }

  // Enrols a device with a fresh pairing code; its id.
  std::string enrol(const SigningKey& key) {
    // The public key sent here belongs to the key that signs the request. There is no device id
    // yet, so the device header carries "enrolling".
    Json body = {{"pairing_code", cloud_.makePairingCode()},
                 {"public_key", key.verifyingKey().publicKeyBase64()},
                 {"hostname", "pc"}};
    HttpResponse r = cloud_.handle(signedRequest(http::verb::post, "/api/v1/enrol", "enrolling", key, dumpJson(body)));
    // ASSERT cannot be used in a function that returns a value. After a refusal the code goes on,
    // and reading the absent device_id as a string throws, which also fails the test.
    EXPECT_EQ(r.result(), http::status::ok) << r.body();
    return parseJson(r.body())["device_id"].get<std::string>();
  }

  test::TempDir dir_;
  Instant now_ = parseTime("2026-03-04T05:06:07.080Z");
  DevCloud cloud_;
  UlidGenerator ids_;
  // Enrolment registers this key's public half, and the tests go on signing with it under the new
  // device id.
  SigningKey key_ = SigningKey::generate("enrolling");
};

TEST_F(DevCloudChecks, EverySignedRequestIsChecked) {
  const std::string id = enrol(key_);
  const std::string status = "/api/v1/devices/" + id + "/status";
  const SigningKey stranger = SigningKey::generate("x");
  struct Case {
    const char* name;
    HttpRequest request;
    http::status expected;
    const char* error;
  };
  // This goes to the same path as the good case but carries none of the four signing headers.
  HttpRequest unsigned_(http::verb::get, status, 11);
  // The signature is made over "{}" and the body is swapped afterwards, so the headers are all
  // valid for a body that is no longer there.
  HttpRequest tampered = signedRequest(http::verb::post, "/api/v1/devices/" + id + "/lease/renew", id, key_, "{}");
  tampered.body() = R"({"x":1})";
  std::vector<Case> cases;
  cases.push_back({"good", signedRequest(http::verb::get, status, id, key_), http::status::ok, nullptr});
  cases.push_back({"unsigned", unsigned_, http::status::unauthorized, "unsigned"});
  cases.push_back({"301 s old", signedRequest(http::verb::get, status, id, key_, {}, {}, now_ - std::chrono::seconds(301)),
                   http::status::unauthorized, "stale_request"});
  // This and the next case pin the limit for a fast device clock: exactly 300 seconds ahead is
  // accepted, and 301 is stale.
  cases.push_back({"300 s ahead", signedRequest(http::verb::get, status, id, key_, {}, {}, now_ + std::chrono::seconds(300)),
                   http::status::ok, nullptr});
  cases.push_back({"301 s ahead", signedRequest(http::verb::get, status, id, key_, {}, {}, now_ + std::chrono::seconds(301)),
                   http::status::unauthorized, "stale_request"});
  // Path and header both say NOPE, so they agree and the request fails for the unknown id rather
  // than for a mismatch.
  cases.push_back({"unknown device", signedRequest(http::verb::get, "/api/v1/devices/NOPE/status", "NOPE", key_),
                   http::status::unauthorized, "unknown_device"});
  // NOPE is unknown here too, yet the answer is 403 wrong_device: a header that disagrees with the
  // path is reported ahead of an unknown device.
  cases.push_back({"header names another device", signedRequest(http::verb::get, status, "NOPE", key_),
                   http::status::forbidden, "wrong_device"});
  cases.push_back({"another key", signedRequest(http::verb::get, status, id, stranger), http::status::unauthorized,
                   "bad_signature"});
  cases.push_back({"body altered", tampered, http::status::unauthorized, "bad_signature"});
  // This case and the next are a pair and must run in this order. The first use of NONCE-1
  // succeeds, and the second, with the same timestamp and signature input, is refused.
  cases.push_back({"replayed nonce", signedRequest(http::verb::get, status, id, key_, {}, std::string("NONCE-1")),
                   http::status::ok, nullptr});
  cases.push_back({"replayed nonce again", signedRequest(http::verb::get, status, id, key_, {}, std::string("NONCE-1")),
                   http::status::unauthorized, "replayed_nonce"});
  // The request is signed correctly, so the 404 is about the route and not about who is asking.
  cases.push_back({"unknown route", signedRequest(http::verb::get, "/api/v1/devices/" + id + "/nothing", id, key_),
                   http::status::not_found, "not_found"});
  // All the requests were signed before the first is sent. That works because now_ stands still
  // throughout, so the timestamps do not age.
  for (Case& c : cases) {
    HttpResponse r = cloud_.handle(c.request);
    EXPECT_EQ(r.result(), c.expected) << c.name << ": " << r.body();
    EXPECT_FALSE(r[http::field::date].empty()) << c.name;
    // A null error marks a case that should succeed; the error body is checked only for the
    // others.
    if (c.error != nullptr) {
      Json body = parseJson(r.body());
      EXPECT_EQ(body["error"], c.error) << c.name;
      EXPECT_TRUE(body["message"].is_string()) << c.name;
      EXPECT_EQ(body["server_time"], formatTime(now_)) << c.name;
    }
  }
}

TEST_F(DevCloudChecks, PairingCodesAreUsedOnceAndExpire) {
  const std::string code = cloud_.makePairingCode();
  EXPECT_EQ(code.size(), 13u);  // "VTL-3MWR-26PC"
  // Every attempt makes a new key and a new nonce, so a second refusal can only come from the
  // pairing code. The hostname is left out, and enrolment still succeeds without it.
  auto attempt = [&](const std::string& pairing) {
    SigningKey key = SigningKey::generate("enrolling");
    Json body = {{"pairing_code", pairing}, {"public_key", key.verifyingKey().publicKeyBase64()}};
    return cloud_.handle(signedRequest(http::verb::post, "/api/v1/enrol", "enrolling", key, dumpJson(body)));
  };
  EXPECT_EQ(attempt(code).result(), http::status::ok);
  EXPECT_EQ(attempt(code).result(), http::status::forbidden);
  const std::string late = cloud_.makePairingCode();
  // The clock moves by exactly the lifetime, which pins the boundary: a code is already refused at
  // the instant its lifetime is up. The request is stamped from the moved clock, so it is not
  // stale.
  now_ += DevCloud::kPairingCodeLifetime;
  HttpResponse expired = attempt(late);
  EXPECT_EQ(expired.result(), http::status::forbidden);
  EXPECT_EQ(parseJson(expired.body())["error"], "bad_pairing_code");
}

TEST_F(DevCloudChecks, AnExpiredLeaseIsReplacedOnTheNextStatus) {
  const std::string id = enrol(key_);
  cloud_.approve(id, "station", CapabilitySet{Capability::reception});
  const std::string path = "/api/v1/devices/" + id + "/status";
  Json first = parseJson(cloud_.handle(signedRequest(http::verb::get, path, id, key_)).body());
  EXPECT_FALSE(first.contains("hub_delegation"));  // stations hold none
  // As with pairing codes, a lease that has reached exactly its lifetime counts as expired.
  now_ += DevCloud::kLeaseLifetime;
  Json later = parseJson(cloud_.handle(signedRequest(http::verb::get, path, id, key_)).body());
  EXPECT_EQ(later["lease"]["issued_at"], formatTime(now_));
  // Only the lease is renewed by the status call; the certificate comes back unchanged.
  EXPECT_EQ(later["certificate"], first["certificate"]);
}

TEST(DevCloudAdmin, CommandLine) {
  test::DevCloudFixture fixture;
  // In this test 2 goes with a command line that is itself incomplete or unknown, and 1 with a
  // well-formed one that is then refused. That is why "approve NOPE" without a role gives 2 for
  // the missing option, before the unknown device matters.
  EXPECT_NE(fixture.admin({}, 2).find("usage: morvanta_devcloud"), std::string::npos);
  EXPECT_NE(fixture.admin({"frobnicate"}, 2).find("unknown command frobnicate"), std::string::npos);
  EXPECT_NE(fixture.admin({"approve", "NOPE"}, 2).find("approve needs --role"), std::string::npos);
  EXPECT_NE(fixture.admin({"approve", "NOPE", "--role", "hub"}, 1).find("no device NOPE"), std::string::npos);
  EXPECT_EQ(fixture.admin({"list"}), "");

  const SigningKey key = SigningKey::generate("enrolling");
  Json body = {{"pairing_code", fixture.cloud.makePairingCode()}, {"public_key", key.verifyingKey().publicKeyBase64()}};
  // Demo mode has to be on before the enrolment is handled: the device is then listed as an
  // approved hub although no approve command was run.
  fixture.cloud.setDemo(true);
  HttpRequest enrolment(http::verb::post, "/api/v1/enrol", 11);
  // This fixture has no now_ to set, so the request is stamped with the real time.
  const std::string ts = formatTime(SystemClock().deviceNow());
  enrolment.set(RequestSigning::kDeviceHeader, "enrolling");
  enrolment.set(RequestSigning::kTimestampHeader, ts);
  enrolment.set(RequestSigning::kNonceHeader, "N1");
  enrolment.set(RequestSigning::kSignatureHeader,
                RequestSigning::sign(key, RequestSigning::stringToSign("POST", "/api/v1/enrol", ts, "N1", dumpJson(body))));
  enrolment.body() = dumpJson(body);
  const std::string id = parseJson(fixture.cloud.handle(enrolment).body())["device_id"].get<std::string>();
  // find() matches only the start of the capability list, so further capabilities may follow
  // finance.
  EXPECT_NE(fixture.admin({"list"}).find(id + "  approved  hub  admin,consulting,finance"), std::string::npos);

  EXPECT_NE(fixture.admin({"approve", id, "--role", "boss"}, 1).find("a role is hub, standby or station"),
            std::string::npos);
  EXPECT_NE(fixture.admin({"approve", id, "--role", "station", "--capabilities", "lab,xray"}, 1).find("unknown capability"),
            std::string::npos);
  // Approving a device that is already approved replaces both its role and its capabilities, as
  // the next listing shows.
  fixture.admin({"approve", id, "--role", "standby", "--capabilities", "ward"});
  EXPECT_NE(fixture.admin({"list"}).find(id + "  approved  standby  ward"), std::string::npos);
  EXPECT_NE(fixture.admin({"command", id, "reboot"}, 1).find("a command is wipe"), std::string::npos);
  for (const char* type : {"wipe", "rotate_lease"}) fixture.admin({"command", id, type});
  fixture.admin({"command", id, "purge_slices", "--capabilities", "ward,lab"});
  auto commands = fixture.cloud.commands(id);
  // The refused reboot left nothing behind, so the three are wipe, rotate_lease and purge_slices
  // in the order given. The indexes below depend on that order.
  ASSERT_EQ(commands.size(), 3u);
  // The capabilities were typed as "ward,lab" but are stored as lab, ward, so the order on the
  // command line does not reach the device.
  EXPECT_EQ(commands[2].payload, (Json{{"capabilities", {"lab", "ward"}}}));
  // A command without options carries an empty object, not null.
  EXPECT_EQ(commands[0].payload, Json::object());
  fixture.admin({"block", id});
  EXPECT_NE(fixture.admin({"list"}).find(id + "  blocked"), std::string::npos);
}

TEST_F(DevCloudChecks, ReleasesAreSignedAndServedInRanges) {
  const std::string id = enrol(key_);
  const std::string manifestPath = "/api/v1/releases/manifest";
  HttpResponse none = cloud_.handle(signedRequest(http::verb::get, manifestPath, id, key_));
  EXPECT_EQ(none.result(), http::status::not_found);
  EXPECT_EQ(parseJson(none.body())["error"], "no_release");

  cloud_.setOrigin("https://127.0.0.1:9");
  const Bytes installer = DevCloud::testInstaller();
  // No installer bytes are given in the last field, and the release is then served with
  // testInstaller(), whose size and hash the manifest must state.
  cloud_.publishRelease({"0.2.0", 2, "beta", "Faster billing", 2, {}});
  HttpResponse got = cloud_.handle(signedRequest(http::verb::get, manifestPath, id, key_));
  ASSERT_EQ(got.result(), http::status::ok) << got.body();
  const Json manifest = parseJson(got.body());
  // The directory is kept in a named variable because the reference on the next line points into
  // it.
  const Json keys = cloud_.keyDirectory();
  const Json& directory = keys["keys"];
  const auto release = std::find_if(directory.begin(), directory.end(), [](const Json& k) {
    // rfind with position 0 can match only at the very start, so this is a prefix test on the key
    // id.
    return k["kid"].get<std::string>().rfind("release-", 0) == 0;
  });
  ASSERT_NE(release, directory.end());
  EXPECT_EQ(manifest["kid"], (*release)["kid"]);
  EXPECT_TRUE(Verifier::verifyDocument(
      manifest, VerifyingKey::fromBase64((*release)["kid"], (*release)["public_key"].get<std::string>())));
  Json expected = {{"type", "release_manifest"}, {"version", "0.2.0"}, {"build", 2},
                   {"size", installer.size()}, {"sha256", sha256Hex(installer)},
                   {"url", "https://127.0.0.1:9/releases/MorvantaSetup-0.2.0-2.exe"},
                   {"channel", "beta"}, {"notes", "Faster billing"}, {"min_supported_build", 2}};
  // With kid and signature removed, the rest must equal the expected object exactly, so an
  // additional field in the manifest fails the test too.
  Json unsignedManifest = manifest;
  unsignedManifest.erase("kid");
  unsignedManifest.erase("signature");
  EXPECT_EQ(unsignedManifest, expected);
  // The manifest needs a signed request, unlike the installer it points to, which is fetched below
  // without any signing headers.
  HttpRequest anonymous(http::verb::get, manifestPath, 11);
  EXPECT_EQ(cloud_.handle(anonymous).result(), http::status::unauthorized);

  // The installer: unsigned, whole or from a held count on.
  const std::string text(installer.begin(), installer.end());
  const std::string size = std::to_string(text.size());
  struct Case {
    std::string target;
    std::optional<std::string> range;
    http::status status;
    std::string body;
    std::string contentRange;
  };
  const std::vector<Case> cases = {
      {"/releases/MorvantaSetup-0.2.0-2.exe", std::nullopt, http::status::ok, text, ""},
      {"/releases/MorvantaSetup-0.2.0-2.exe", "bytes=10-", http::status::partial_content, text.substr(10),
       "bytes 10-" + std::to_string(text.size() - 1) + "/" + size},
      {"/releases/MorvantaSetup-0.2.0-2.exe", "bytes=" + size + "-", http::status::range_not_satisfiable, "",
       "bytes */" + size},
      {"/releases/MorvantaSetup-0.2.0-2.exe", "bytes=x-", http::status::ok, text, ""},
      {"/releases/MorvantaSetup-0.1.0-1.exe", std::nullopt, http::status::not_found, "", ""},
  };
  for (const Case& c : cases) {
    HttpRequest request(http::verb::get, c.target, 11);
    if (c.range) request.set(http::field::range, *c.range);
    HttpResponse r = cloud_.handle(request);
    EXPECT_EQ(r.result(), c.status) << c.target << " " << c.range.value_or("");
    // A 404 has its own body, so the empty strings in that row are placeholders and are not
    // compared.
    if (c.status == http::status::not_found) continue;
    EXPECT_EQ(r.body(), c.body) << c.range.value_or("");
    EXPECT_EQ(std::string(r[http::field::content_range]), c.contentRange);
  }
}

TEST(DevCloudAdmin, PublishesReleases) {
  test::DevCloudFixture fixture;
  EXPECT_NE(fixture.admin({"release", "--version", "0.3.0"}, 2).find("release needs --version and --build"),
            std::string::npos);
  EXPECT_NE(fixture.admin({"release", "--version", "0.3.0", "--build", "x3"}, 2).find("--build takes a whole number"),
            std::string::npos);
  const std::filesystem::path file = fixture.dir / "setup.exe";
  writePrivateFile(file, "MZ setup bytes");
  // "MZ setup bytes" is 14 characters long, which is the size the command must print. The text
  // stops before the hash, whose value is not checked here.
  EXPECT_NE(fixture.admin({"release", "--version", "0.3.0", "--build", "3", "--file", file.string()})
                .find("published 0.3.0 build 3 (14 bytes, sha256 "),
            std::string::npos);
  const Json manifest = *fixture.cloud.releaseManifest();
  EXPECT_EQ(manifest["build"], 3);
  EXPECT_EQ(manifest["url"], fixture.server.origin() + "/releases/MorvantaSetup-0.3.0-3.exe");
  // Without a channel option the release goes to "stable". Notes and the lowest supported build
  // were not given either, and are left out of the manifest rather than sent empty.
  EXPECT_EQ(manifest["channel"], "stable");
  EXPECT_FALSE(manifest.contains("notes") || manifest.contains("min_supported_build"));
}

// The portal's claim for one charge: a shortfall is billed only for what
// the scheme did not pay.
TEST(DevCloudAdmin, WritesAClaimAsThePortal) {
  test::DevCloudFixture fixture;
  const std::vector<std::string> claim = {"claim",     "--scheme",  "HMO-1",  "--charge", "CH-1",
                                          "--patient", "P-1",       "--visit", "V-1",      "--service",
                                          "SVC-CONS",  "--amount",  "500000"};
  std::vector<std::string> noVisit = claim;
  // Elements 7 and 8 are "--visit" and its value "V-1"; both must go, or the remaining value would
  // be left without its option. Inserting options ahead of them in the list would shift these
  // offsets.
  noVisit.erase(noVisit.begin() + 7, noVisit.begin() + 9);
  EXPECT_NE(fixture.admin(noVisit, 2).find("claim needs --visit"), std::string::npos);
  std::vector<std::string> overpaid = claim;
  // One unit above the amount of 500000 is the smallest payment that is too large.
  overpaid.insert(overpaid.end(), {"--paid", "500001"});
  EXPECT_NE(fixture.admin(overpaid, 2).find("claim needs 0 <= --paid"), std::string::npos);

  std::int64_t before = fixture.cloud.eventCount();
  // With no --paid option the scheme pays half: 250000 of 500000, leaving 250000 for the shortfall
  // charge.
  EXPECT_NE(fixture.admin(claim).find("paid 250000 of 500000, shortfall charge "), std::string::npos);
  EXPECT_EQ(fixture.cloud.eventCount(), before + 4);
  // The count is taken again so that the second claim is measured by itself. Paid in full it adds
  // three events, one fewer than the claim that also raised a shortfall charge.
  before = fixture.cloud.eventCount();
  std::vector<std::string> paidInFull = claim;
  paidInFull.insert(paidInFull.end(), {"--paid", "500000"});
  EXPECT_EQ(fixture.admin(paidInFull).find("shortfall"), std::string::npos);
  EXPECT_EQ(fixture.cloud.eventCount(), before + 3);
}

}  // namespace
}  // namespace morvanta::devcloud
