// The cloud client against the devcloud on loopback, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "capabilities/capability.h"
#include "cloud/http_cloud_client.h"
#include "cloud/http_date.h"
#include "core/errors.h"
#include "devcloud_fixture.h"
#include "env_guard.h"
#include "identity/key_directory.h"
#include "identity/lease_verifier.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"

namespace morvanta {
namespace {

class DevCloudLink : public ::testing::Test {
 protected:
  // Drives one client coroutine to its end on the fixture's io context. client_ takes its executor
  // from the same context, so its calls make progress while this runs.
  template <class T>
  T run(Task<T> task) {
    return test::runTask(cloud_.io, std::move(task));
  }

  // Enrols the device with a fresh pairing code; its id.
  std::string enrol() {
    // The admin output ends with one character that is not part of the code, which pop_back()
    // strips. Left in place, it would be sent as part of the pairing code.
    std::string code = cloud_.admin({"pairing-code"});
    code.pop_back();
    EnrolResult enrolled = run(client_.enrol(identity_, code, HardwareFingerprint{"guid", "", ""}, "ward-pc",
                                             "Debian 12", "0.1.0+1"));
    // The returned identity replaces the member, so signed calls made after enrol() use the one
    // tied to the issued id.
    identity_ = identity_.withDeviceId(store_, enrolled.deviceId);
    return enrolled.deviceId;
  }

  // Loads the directory through store_, with the client's fetch passed as a callback.
  // KeyDirectoryIsFetchedAndKept checks that the fetched document ends up in the store under
  // "platform.key_directory".
  KeyDirectory keys() {
    return run(loadPlatformKeys(store_, [this] { return client_.keyDirectory(); }));
  }

  // Declaration order matters here: client_ needs cloud_ and clock_, store_ lives under the
  // directory of cloud_, and identity_ is loaded from store_. Destruction runs the other way, so
  // cloud_ goes last.
  test::DevCloudFixture cloud_;
  SystemClock clock_;
  HttpCloudClient client_{cloud_.io.get_executor(), cloud_.settings(), clock_};
  FileSecureStore store_{"", cloud_.dir.path() / "store"};
  DeviceIdentity identity_ = DeviceIdentity::loadOrCreate(store_);
};

TEST_F(DevCloudLink, KeyDirectoryIsFetchedAndKept) {
  KeyDirectory directory = keys();
  EXPECT_EQ(directory.size(), 3u);
  Json kept = *store_.readJson("platform.key_directory");
  EXPECT_EQ(kept, cloud_.cloud.keyDirectory());
  std::set<std::string> prefixes;
  // The prefix is the part of a key id before its first dash. Being a set, it would hide two keys
  // that share a prefix, which is why the count of three is checked as well.
  for (const Json& key : kept["keys"]) prefixes.insert(key["kid"].get<std::string>().substr(0, key["kid"].get<std::string>().find('-')));
  EXPECT_EQ(prefixes, (std::set<std::string>{"enrol", "lease", "release"}));

  // The devcloud keeps its keys across restarts.
  devcloud::DevCloud again(cloud_.dir / "devcloud");
  EXPECT_EQ(again.keyDirectory(), kept);
}

// One long scenario whose steps depend on each other: pending, approved, lease renewed,
// bootstrapped, then a command delivered and acknowledged. The certificate read after approval is
// reused to verify the renewed lease.
TEST_F(DevCloudLink, EnrolApproveRenewAndCommands) {
  const std::string id = enrol();
  EXPECT_EQ(run(client_.status(identity_, id)).status, "pending");
  EXPECT_NE(cloud_.admin({"list"}).find(id + "  pending"), std::string::npos);

  // The capabilities are given as "pharmacy,lab", yet the status below lists lab first, so the
  // order typed here is not the order reported.
  cloud_.admin({"approve", id, "--role", "hub", "--capabilities", "pharmacy,lab"});
  DeviceStatus status = run(client_.status(identity_, id));
  EXPECT_EQ(status.status, "approved");
  EXPECT_EQ(status.role, "hub");
  // An ASSERT, because the lines below dereference these optionals and must not run when one is
  // empty.
  ASSERT_TRUE(status.certificate && status.lease && status.hubDelegation && status.tls);
  EXPECT_EQ(status.capabilitySet, (std::vector<std::string>{"lab", "pharmacy"}));

  LeaseVerifier verifier(keys());
  // One instant serves all the checks below, the renewed lease included. It comes from the
  // corrected clock, so it follows any offset learned from the platform.
  const Instant now = clock_.correctedNow();
  const DeviceCertificate& certificate = *status.certificate;
  EXPECT_TRUE(verifier.verifyCertificate(certificate, now));
  EXPECT_EQ(certificate.deviceId(), id);
  EXPECT_EQ(certificate.publicKey(), identity_.publicKey());
  EXPECT_EQ(verifier.verify(*status.lease, id, certificate.facilityId(), now), LeaseVerdict::valid);
  EXPECT_EQ(status.lease->capabilityHash(), (CapabilitySet{Capability::lab, Capability::pharmacy}.hash()));
  EXPECT_EQ(status.hubDelegation->hubDeviceId(), id);
  EXPECT_NE(status.tls->certPem.find("BEGIN CERTIFICATE"), std::string::npos);
  EXPECT_TRUE(status.tls->keyPem);
  EXPECT_TRUE(status.commands.empty());

  LeaseRenewal renewal = run(client_.renewLease(identity_, id));
  EXPECT_EQ(verifier.verify(renewal.lease, id, certificate.facilityId(), now), LeaseVerdict::valid);
  // Equal expiry times are accepted, since the renewal follows the first lease almost at once. The
  // secret on the next line is what must differ.
  EXPECT_GE(renewal.lease.expiresAt(), status.lease->expiresAt());
  EXPECT_NE(renewal.lease.secret(), status.lease->secret());
  EXPECT_TRUE(renewal.hubDelegation);

  Bootstrap bootstrap = run(client_.bootstrap(identity_, id));
  EXPECT_EQ(bootstrap.facility()["prefix"], "MDH");
  EXPECT_TRUE(bootstrap.facility()["cloud_device_id"].is_string());

  // The admin command prints the new command's id, again with one trailing character to strip
  // before the id can be compared or acknowledged.
  std::string commandId = cloud_.admin({"command", id, "purge_slices", "--capabilities", "lab"});
  commandId.pop_back();
  status = run(client_.status(identity_, id));
  ASSERT_EQ(status.commands.size(), 1u);
  EXPECT_EQ(status.commands[0].commandId(), commandId);
  EXPECT_EQ(status.commands[0].type(), "purge_slices");
  EXPECT_EQ(status.commands[0].payload(), (Json{{"capabilities", {"lab"}}}));
  run(client_.ackCommand(identity_, id, commandId, std::nullopt, "done"));
  // Reads the devcloud's own record in process, so the acknowledgement is checked on the
  // platform's side and not just by the client's call returning. The command stays recorded there,
  // while the next status no longer delivers it.
  auto recorded = cloud_.cloud.commands(id);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].result, "done");
  EXPECT_TRUE(recorded[0].ackedAt);
  EXPECT_TRUE(run(client_.status(identity_, id)).commands.empty());

  try {
    run(client_.ackCommand(identity_, id, "NO-SUCH", std::string("why"), "failed"));
    // FAIL() leaves the test, so a call that does not throw cannot pass unnoticed. The same
    // pattern guards the other expected refusals.
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.error(), "unknown_command");
  }
}

TEST_F(DevCloudLink, RefusalsReachTheDeviceAsCloudErrors) {
  try {
    run(client_.enrol(identity_, "NOTACODE", {}, "pc", "os", "0.1.0+1"));
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 403);
    EXPECT_EQ(e.error(), "bad_pairing_code");
  }
  const std::string id = enrol();
  // The device is enrolled but still pending, so its identity is known and approval is the one
  // thing it lacks.
  for (const char* call : {"renew", "bootstrap"}) {
    try {
      if (std::string(call) == "renew") {
        run(client_.renewLease(identity_, id));
      } else {
        run(client_.bootstrap(identity_, id));
      }
      // ADD_FAILURE() records the miss and lets the loop go on to the other call, where FAIL()
      // would end the test.
      ADD_FAILURE() << call;
    } catch (const CloudError& e) {
      EXPECT_EQ(e.error(), "not_approved") << call;
    }
  }
  // The verbs are applied in turn to the same device, and status must still answer after each,
  // since a CloudError would escape the loop and fail the test. Only the first three letters are
  // compared, so "rej" from "reject" matches whatever ending the status has.
  for (const char* verb : {"reject", "suspend", "block", "retire"}) {
    cloud_.admin({verb, id});
    std::string status = run(client_.status(identity_, id)).status;
    EXPECT_EQ(status.substr(0, 3), std::string(verb).substr(0, 3)) << status;
  }
  // A device the platform never enrolled.
  try {
    run(client_.status(identity_, "01JUNKNOWN0000000000000000"));
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.error(), "unknown_device");
  }
}

// A device whose clock is an hour slow is refused once, learns the
// platform's time from the refusal, and is then accepted.
TEST_F(DevCloudLink, AStaleClockIsRefusedAndThenCorrected) {
  const std::string id = enrol();
  // The first time is an hour behind the second, so the shared clock learns an offset of about
  // minus one hour and the client's requests carry a stale time. The system clock is not touched.
  clock_.learnOffset(clock_.deviceNow() - std::chrono::hours(1), clock_.deviceNow());
  try {
    run(client_.status(identity_, id));
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(e.error(), "stale_request");
  }
  // The offset is back near zero by the time the exception arrives. Five seconds leave room for
  // the round trip and for times given in whole seconds.
  EXPECT_LT(std::chrono::abs(clock_.offset()), std::chrono::seconds(5));
  // The refused call is not repeated by the client; the caller has to send it again, as here.
  EXPECT_EQ(run(client_.status(identity_, id)).status, "pending");
}

TEST_F(DevCloudLink, DemoModeApprovesEveryEnrolmentWithAValidCodeWithEveryCapability) {
  cloud_.cloud.setDemo(true);
  try {
    // Demo mode skips the approval step but still checks the pairing code.
    run(client_.enrol(identity_, "ANYTHING", {}, "pc", "os", "0.1.0+1"));
    FAIL() << "a made-up code was taken";
  } catch (const CloudError& e) {
    EXPECT_EQ(e.error(), "bad_pairing_code");
  }
  const std::string code = cloud_.cloud.makePairingCode();
  // Groups of three, four and four characters, from digits and capitals without I, L, O and U.
  // Called directly, makePairingCode() returns the bare code, so nothing is stripped as in
  // enrol().
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-HJKMNP-TV-Z]{3}-[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}")))
      << code;
  EnrolResult first = run(client_.enrol(identity_, code, {}, "pc", "os", "0.1.0+1"));
  // Kept apart from identity_, which stays without a device id and can try the used code again at
  // the end of the test.
  DeviceIdentity device = identity_.withDeviceId(store_, first.deviceId);
  DeviceStatus status = run(client_.status(device, first.deviceId));
  EXPECT_EQ(status.status, "approved");
  EXPECT_EQ(status.role, "hub");
  EXPECT_EQ(status.capabilitySet->size(), kAllCapabilities.size());

  // Typed without its dashes, the next code serves as well; a used one does not.
  FileSecureStore otherStore{"", cloud_.dir.path() / "other"};
  // A store of its own gives the second machine its own identity; loading from store_ would find
  // the first one's. The first demo device became the hub, and this one is expected to be a
  // station.
  DeviceIdentity other = DeviceIdentity::loadOrCreate(otherStore);
  std::string second = cloud_.cloud.makePairingCode();
  // "ABC-DEFG-HJKM" would become "ABCDEFGHJKM", eleven characters.
  second.erase(std::remove(second.begin(), second.end(), '-'), second.end());
  EnrolResult enrolled = run(client_.enrol(other, second, {}, "pc2", "os", "0.1.0+1"));
  other = other.withDeviceId(otherStore, enrolled.deviceId);
  EXPECT_EQ(run(client_.status(other, enrolled.deviceId)).role, "station");
  EXPECT_THROW(run(client_.enrol(identity_, code, {}, "pc3", "os", "0.1.0+1")), CloudError);
}

TEST(CloudSettingsEnvironment, ReadsTheTwoVariables) {
  test::TempDir dir;
  {
    // A URL of blanks and an empty CA path both count as unset: the default origin is used and no
    // extra anchor is added. The braces end these guards before the next pair is made.
    test::EnvGuard url("MORVANTA_CLOUD_URL", "  ");
    test::EnvGuard ca("MORVANTA_CLOUD_CA", "");
    CloudSettings s = CloudSettings::fromEnvironment();
    EXPECT_EQ(s.origin, CloudSettings::kDefaultUrl);
    EXPECT_FALSE(s.extraAnchor);
  }
  devcloud::CertificateAuthority authority = devcloud::CertificateAuthority::create("Test CA");
  devcloud::writePrivateFile(dir / "ca.pem", authority.rootPem());
  devcloud::writePrivateFile(dir / "junk.pem", "not a certificate");
  {
    test::EnvGuard url("MORVANTA_CLOUD_URL", "https://cloud.example.org:9443");
    test::EnvGuard ca("MORVANTA_CLOUD_CA", (dir / "ca.pem").c_str());
    CloudSettings s = CloudSettings::fromEnvironment();
    EXPECT_EQ(s.host, "cloud.example.org");
    EXPECT_EQ(s.extraAnchor, dir / "ca.pem");
  }
  // One file exists but holds no certificate, the other does not exist. Both must give the same
  // message, with the path quoted as it was set.
  for (std::string bad : {(dir / "junk.pem").string(), (dir / "missing.pem").string()}) {
    test::EnvGuard ca("MORVANTA_CLOUD_CA", bad.c_str());
    try {
      CloudSettings::fromEnvironment();
      ADD_FAILURE() << bad;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(std::string(e.what()),
                "MORVANTA_CLOUD_CA must name a readable PEM file of CA certificates, or unset. It was \"" + bad + "\"");
    }
  }
  test::EnvGuard url("MORVANTA_CLOUD_URL", "http://cloud.example.org");
  EXPECT_THROW(CloudSettings::fromEnvironment(), ArgumentError);
}

TEST(HttpDate, FormatsAndReadsImfFixdate) {
  // The .999 is cut off, not rounded up: the formatted second stays 37, and parsing the header
  // gives a time without a fraction.
  const Instant t = parseTime("1994-11-06T08:49:37.999Z");
  EXPECT_EQ(formatHttpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), parseTime("1994-11-06T08:49:37Z"));
  // The two older HTTP date layouts, a day that does not exist, a zone other than GMT and empty
  // text all come back as nullopt, without an exception.
  for (const char* bad : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 31 Feb 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 08:49:37 UTC", ""}) {
    EXPECT_EQ(parseHttpDate(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace morvanta
