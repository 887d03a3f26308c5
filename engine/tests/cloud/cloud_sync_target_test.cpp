// The cloud as a sync tier: devices with real encrypted databases push to
// and pull from the devcloud over loopback TLS.
#include "cloud/cloud_sync_target.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "auth/engine_local_auth.h"
#include "control_plane/control_plane.h"
#include "crypto/sha256.h"
#include "db/engine_database.h"
#include "cloud_device.h"
#include "devcloud_fixture.h"
#include "events/event_store.h"
#include "https_server.h"
#include "projections/projection_runner.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"

namespace morvanta {
namespace {

using Device = test::CloudDevice;
using test::eventOf;

// Gives the tests one devcloud and one client; the devices made from it differ by name, role and
// capabilities.
class CloudTier : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    return test::runTask(cloud_.io, std::move(task));
  }

  std::unique_ptr<Device> device(const std::string& name, const std::string& role, const CapabilitySet& caps) {
    return std::make_unique<Device>(cloud_, client_, name, role, caps);
  }

  // Turns the list of refusals into a map from event id to reason, so that tests can compare it
  // without depending on the order of the answer.
  static std::map<std::string, std::string> rejections(const PushResult& result) {
    return {result.rejected.begin(), result.rejected.end()};
  }

  test::DevCloudFixture cloud_;
  SystemClock clock_;
  HttpCloudClient client_{cloud_.io.get_executor(), cloud_.settings(), clock_};
};

TEST_F(CloudTier, PushStampsServerTimesAndPullServesWhatTheCallerMayHold) {
  auto station = device("station", "station", {Capability::lab});
  auto desk = device("desk", "station", {Capability::reception});
  // The three appends take sequences 1, 2 and 3 of the station; the lab event in the middle is the
  // one the desk may not hold.
  std::vector<EventEnvelope> written = station->append("patient.registered");
  for (const auto& e : station->append("lab.request_created")) written.push_back(e);
  for (const auto& e : station->append("patient.updated")) written.push_back(e);

  PushResult pushed = run(station->target->push(written));
  ASSERT_EQ(pushed.accepted.size(), 3u);
  EXPECT_TRUE(pushed.rejected.empty());
  // A watermark is the highest sequence the cloud holds for a device, here 3 after three events.
  EXPECT_EQ(pushed.watermarks, (std::map<std::string, std::int64_t>{{station->id, 3}}));
  for (const auto& [eventId, serverTime] : pushed.accepted) EXPECT_NO_THROW(parseTime(serverTime)) << serverTime;

  // Sent again, as after a lost answer: the same times, nothing stored twice.
  PushResult again = run(station->target->push(written));
  // Pushing has to be repeatable, because a device that lost the answer cannot tell whether its
  // events arrived. The first server times are kept, so both answers agree.
  EXPECT_EQ(again.accepted, pushed.accepted);
  EXPECT_EQ(cloud_.cloud.eventCount(), 3);

  // The desk holds no lab records: the lab event is passed over, its cursor moves on.
  PullResult pulled = run(desk->target->pull({}));
  ASSERT_EQ(pulled.events.size(), 2u);
  EXPECT_EQ(pulled.events[0].eventType(), "patient.registered");
  EXPECT_EQ(pulled.events[1].eventType(), "patient.updated");
  EXPECT_EQ(pulled.events[0].serverTime(), pushed.accepted[0].second);
  // The desk gets sequences 1 and 3, but the cursor says 3. Without it the missing 2 would look
  // like a gap and the desk would ask for the same events again.
  EXPECT_EQ(pulled.cursors, (std::map<std::string, std::int64_t>{{station->id, 3}}));
  EXPECT_EQ(pulled.watermarks, (std::map<std::string, std::int64_t>{{station->id, 3}}));
  ASSERT_EQ(pulled.certificates.count(station->id), 1u);
  EXPECT_EQ(pulled.certificates.at(station->id).publicKey(), station->identity.publicKey());
  EXPECT_TRUE(pulled.restamps.empty());
  EXPECT_FALSE(pulled.more);
  // The certificate sent along with the page carries the key that checks the station's signature,
  // so the desk needs no earlier knowledge of the station.
  EXPECT_TRUE(pulled.events[0].verify(pulled.certificates.at(station->id).deviceKey()));

  // What the desk then stores moves its watermarks; the next pull is empty.
  ReceiveOutcome stored = desk->events->receive(pulled.events, false, "cloud", pulled.cursors);
  EXPECT_EQ(stored.stored, 2);
  EXPECT_TRUE(run(desk->target->pull(desk->events->allWatermarks())).events.empty());
  // A device is never served its own events.
  EXPECT_TRUE(run(station->target->pull({})).events.empty());
}

TEST_F(CloudTier, PushRefusesEachBadEventOnItsOwn) {
  auto station = device("station", "station", devcloud::everyCapability());
  auto other = device("other", "station", devcloud::everyCapability());
  // These two good events put the cloud's watermark for the station at 2, the starting point for
  // the refusals below.
  run(station->target->push(station->append("patient.registered", 2)));

  // Written with the station's id but another facility, or another key.
  EventStore foreignFacility(*station->db,
                             DeviceContext{station->certificate->tenantId(), "ELSEWHERE", station->id,
                                           station->identity.signingKey()},
                             station->clock, *station->runner);
  // The id is the station's, but the key is newly made and does not match the one in the station's
  // certificate.
  EventStore wrongKey(*other->db,
                      DeviceContext{station->certificate->tenantId(), station->certificate->facilityId(), station->id,
                                    SigningKey::generate(station->id)},
                      other->clock, *other->runner);
  const EventEnvelope ofElsewhere = foreignFacility.append({eventOf("patient.updated", "P")}, Actor::system())[0];
  const EventEnvelope badlySigned = wrongKey.append({eventOf("patient.updated", "P")}, Actor::system())[0];
  // This takes sequence 4, so it too lies behind the gap, yet it is refused for its unknown kind:
  // that reason comes before the gap.
  const EventEnvelope unknownKind = station->append("zzz.happened")[0];
  const EventEnvelope othersEvent = other->append("patient.registered")[0];
  // Sequence 3 was taken by the foreign-facility event, which the cloud
  // refuses; the station's next own events leave a gap behind it.
  const std::vector<EventEnvelope> gapped = station->append("patient.updated", 2);

  // The event at sequence 6 is sent without 5, and the cloud holds nothing after 2, hence
  // sequence_gap. The other station's event is well signed, but a station may not push for another
  // device; a hub may, as the next test shows.
  PushResult result = run(station->target->push({gapped[1], othersEvent, unknownKind, badlySigned, ofElsewhere}));
  EXPECT_TRUE(result.accepted.empty());
  EXPECT_EQ(rejections(result), (std::map<std::string, std::string>{
                                    {ofElsewhere.eventId(), "wrong_facility"},
                                    {othersEvent.eventId(), "unknown_device"},
                                    {unknownKind.eventId(), "schema_unknown"},
                                    {badlySigned.eventId(), "bad_signature"},
                                    {gapped[1].eventId(), "sequence_gap"},
                                }));
  // Refused events leave the watermark where it was, so the station can tell from the answer what
  // the cloud really holds.
  EXPECT_EQ(result.watermarks.at(station->id), 2);
}

TEST_F(CloudTier, AHubRelaysOtherDevicesEventsAndPagesCarryMore) {
  auto hub = device("hub", "hub", devcloud::everyCapability());
  auto station = device("station", "station", devcloud::everyCapability());
  auto reader = device("reader", "station", devcloud::everyCapability());
  // The hub relays what the station handed it, in batches of 200.
  std::vector<EventEnvelope> written = station->append("patient.registered", 250);
  // The hub first stores the station's events in its own database, and the pushes below then send
  // them under the hub's identity.
  ReceiveOutcome held = hub->events->receive(written, true, "station");
  ASSERT_EQ(held.stored, 250);
  PushResult first = run(hub->target->push({written.begin(), written.begin() + 200}));
  PushResult second = run(hub->target->push({written.begin() + 200, written.end()}));
  EXPECT_EQ(first.accepted.size() + second.accepted.size(), 250u);
  // The second batch starts at sequence 201 and is accepted because the first brought the
  // watermark to 200; sent in the other order it would leave a gap.
  EXPECT_EQ(second.watermarks.at(station->id), 250);

  PullResult page = run(reader->target->pull({}));
  // A page ends at 200 events, and more tells the reader to pull again. The 250 events therefore
  // take two pulls of 200 and 50.
  EXPECT_EQ(page.events.size(), 200u);
  EXPECT_TRUE(page.more);
  EXPECT_EQ(page.cursors.at(station->id), 200);
  // The page has to be stored before the next pull, since the watermarks read from the store are
  // what make that pull begin at 201.
  reader->events->receive(page.events, true, "cloud", page.cursors);
  PullResult rest = run(reader->target->pull(reader->events->allWatermarks()));
  EXPECT_EQ(rest.events.size(), 50u);
  EXPECT_FALSE(rest.more);
  EXPECT_EQ(rest.events.front().deviceSeq(), 201);
}

TEST_F(CloudTier, BlobsGoUpAndComeDown) {
  auto station = device("station", "station", {Capability::lab});
  auto other = device("other", "station", {Capability::reception});
  const std::string text = "a scanned referral letter";
  const Bytes bytes(text.begin(), text.end());
  // A blob is named by the SHA-256 of its bytes, so the same content has the same name on
  // whichever device it is made.
  const std::string name = sha256Hex(bytes);

  EXPECT_TRUE(run(station->target->putBlob(name, bytes, "application/pdf")));
  EXPECT_TRUE(run(station->target->putBlob(name, bytes, "application/pdf")));  // held already: still stored
  // The blob was put by a device with the lab capability and is fetched by one with reception
  // only.
  std::optional<BlobBytes> fetched = run(other->target->getBlob(name));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->bytes, bytes);
  EXPECT_EQ(fetched->mediaType, "application/pdf");
  // A well-formed name that is not held gives an empty optional and not an exception.
  EXPECT_FALSE(run(other->target->getBlob(std::string(64, 'a'))));

  // Bytes that do not hash to the name are refused, and so is a name that is no hash.
  for (const std::string& wrong : {std::string(64, 'b'), std::string("not-a-hash")}) {
    // A try block is used instead of EXPECT_THROW because the fields of the exception are checked
    // too; ADD_FAILURE catches the case where nothing is thrown. The first name has the right
    // length but is not the digest of these bytes.
    try {
      run(station->target->putBlob(wrong, bytes, "application/pdf"));
      ADD_FAILURE() << wrong;
    } catch (const TierRefused& e) {
      EXPECT_EQ(e.tier(), SyncTier::cloud);
      EXPECT_EQ(e.error(), "blob_refused");
      EXPECT_EQ(e.message(), "blob upload refused");
    }
  }
}

TEST_F(CloudTier, NumberBlocksFollowOnPerSeries) {
  auto a = device("a", "station", {Capability::reception});
  auto b = device("b", "station", {Capability::reception});
  EXPECT_EQ(run(a->target->requestBlock("receipt", 500)), (IssuedBlock{"receipt", 1, 500, "cloud"}));
  // The count for a series is shared by the devices: 500 numbers went to the first, so 5000 more
  // run from 501 to 501 + 5000 - 1 = 5500. The card series has its own count and begins at 1.
  EXPECT_EQ(run(b->target->requestBlock("receipt", 5000)), (IssuedBlock{"receipt", 501, 5500, "cloud"}));
  EXPECT_EQ(run(b->target->requestBlock("card", 500)), (IssuedBlock{"card", 1, 500, "cloud"}));
  // The first pair has a series the cloud does not issue, the second a known series with a block
  // of no numbers.
  for (const auto& [series, size] : std::vector<std::pair<std::string, std::int64_t>>{{"coupon", 5}, {"card", 0}}) {
    try {
      run(a->target->requestBlock(series, size));
      ADD_FAILURE() << series;
    } catch (const TierRefused& e) {
      EXPECT_EQ(e.error(), "bad_request");
      // rfind with position 0 looks at the start of the text alone, so this checks the prefix and
      // leaves the rest of the message free.
      EXPECT_EQ(std::string(e.what()).rfind("TierRefused(cloud: bad_request ", 0), 0u) << e.what();
    }
  }
}

TEST_F(CloudTier, AnUnreachableOrUntrustedCloudIsUnreachableOnEveryRequest) {
  auto station = device("station", "station", {Capability::lab});
  // A server whose certificate names another host, under the devcloud's own CA.
  devcloud::IssuedCertificate misnamed =
      cloud_.cloud.authority().issue({"elsewhere", {"elsewhere.example"}, {}, true, false});
  devcloud::HttpsServer wrongName(cloud_.io.get_executor(), devcloud::serverTls(misnamed.certPem, misnamed.keyPem), 0,
                                  [](devcloud::HttpRequest) -> Task<devcloud::HttpResponse> {
                                    co_return devcloud::HttpResponse(boost::beast::http::status::ok, 11);
                                  });
  CloudSettings untrusted = cloud_.settings();
  untrusted.extraAnchor.reset();
  CloudSettings misnamedHost = CloudSettings::fromUrl("https://127.0.0.1:" + std::to_string(wrongName.port()));
  // The CA is made known here so that the connection fails on the name and not on an unknown
  // issuer.
  misnamedHost.extraAnchor = cloud_.cloud.caFile();
  CloudSettings closed = cloud_.settings();
  {
    // Port 0 makes the system pick a free port. The acceptor closes at the end of the block, which
    // leaves a port number with no listener behind it.
    boost::asio::ip::tcp::acceptor probe(cloud_.io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    closed = CloudSettings::fromUrl("https://127.0.0.1:" + std::to_string(probe.local_endpoint().port()));
  }

  for (const auto& [label, settings] : std::vector<std::pair<std::string, CloudSettings>>{
           {"untrusted", untrusted}, {"wrong name", misnamedHost}, {"closed port", closed}}) {
    HttpCloudClient client(cloud_.io.get_executor(), settings, clock_);
    CloudSyncTarget target(client, station->identity, station->id);
    // A coroutine lambda keeps its captures in the lambda object and not in the coroutine, so the
    // objects have to outlive the run. Holding them in this vector, next to the target they refer
    // to, does that.
    const std::vector<std::pair<std::string, std::function<Task<void>()>>> calls = {
        {"pull", [&]() -> Task<void> { co_await target.pull({}); }},
        {"push", [&]() -> Task<void> { co_await target.push({}); }},
        {"getBlob", [&]() -> Task<void> { co_await target.getBlob(std::string(64, 'a')); }},
        {"putBlob", [&]() -> Task<void> {
           // Parentheses give a count and a value, so this is a single byte of 1; braces would
           // make two bytes.
           Bytes one(1, 1);
           // The name is not the hash of the byte, but the call must still end as unreachable,
           // because the cloud never gets to judge it.
           co_await target.putBlob(std::string(64, 'a'), std::move(one), std::string("x/y"));
         }},
        {"requestBlock", [&]() -> Task<void> { co_await target.requestBlock(std::string("receipt"), 1); }},
    };
    for (const auto& [call, body] : calls) {
      try {
        run(body());
        ADD_FAILURE() << label << " " << call;
      } catch (const TierUnreachable& e) {
        EXPECT_EQ(e.tier(), SyncTier::cloud);
        // The tier's exception wraps the client's, so the cause of the failure stays readable in
        // the text.
        EXPECT_EQ(std::string(e.what()).rfind("TierUnreachable(cloud: CloudUnreachable(", 0), 0u) << e.what();
      }
    }
  }
  // The server runs on the fixture's io context but is local to this test, so it is stopped before
  // it goes out of scope.
  wrongName.stop();
}

// The seeded demo facility, as a fresh device meets it.
TEST_F(CloudTier, AFreshDevicePullsTheSeededFacilityAndAMemberSignsIn) {
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_.cloud.seed();
  ASSERT_FALSE(members.empty());
  const std::int64_t seeded = cloud_.cloud.eventCount();
  // Seeding again returns the same members and adds no events, which the unchanged count below
  // confirms.
  EXPECT_EQ(cloud_.cloud.seed().size(), members.size());  // once only
  EXPECT_EQ(cloud_.cloud.eventCount(), seeded);

  auto fresh = device("fresh", "station", {Capability::reception});
  const std::string cloudDevice = cloud_.cloud.facility()["cloud_device_id"].get<std::string>();
  std::vector<VerifyingKey> platformKeys;
  const Json directory = cloud_.cloud.keyDirectory();
  for (const Json& key : directory["keys"]) {
    const std::string kid = key["kid"].get<std::string>();
    // The seeded events are written by the cloud's own device, and the pull brings no certificate
    // for it. Their signatures are checked against the keys of the public directory whose id
    // starts with enrol-.
    if (kid.rfind("enrol-", 0) == 0) platformKeys.push_back(VerifyingKey::fromBase64(kid, key["public_key"].get<std::string>()));
  }
  ASSERT_FALSE(platformKeys.empty());
  int pages = 0;
  // The limit of 50 pages ends the loop if the cloud keeps answering that there is more; the count
  // after the loop then shows what is missing.
  for (bool more = true; more && pages < 50; ++pages) {
    PullResult page = run(fresh->target->pull(fresh->events->allWatermarks()));
    for (const EventEnvelope& e : page.events) {
      ASSERT_EQ(e.deviceId(), cloudDevice);
      ASSERT_TRUE(e.serverTime());
      bool verified = false;
      // The test does not know which of the platform keys signed an event, so one match among them
      // is enough.
      for (const VerifyingKey& key : platformKeys) verified = verified || e.verify(key);
      ASSERT_TRUE(verified) << e.eventType();
    }
    EXPECT_TRUE(page.certificates.empty());
    ReceiveOutcome outcome = fresh->events->receive(page.events, false, "cloud", page.cursors);
    // The text after << is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(outcome.refusals.empty()) << outcome.refusals.front().eventId << ": " << outcome.refusals.front().error;
    more = page.more;
  }
  // A device with the reception capability ends up with the whole seed, so nothing in it is
  // withheld from this device.
  EXPECT_EQ(fresh->events->count(), seeded);

  // The control plane reads what the pulled events left in the device's own database, so the
  // checks below show that they were applied as well as stored.
  ControlPlane plane(*fresh->db);
  EXPECT_EQ(plane.branding()["name"], cloud_.cloud.facility()["name"]);
  EXPECT_EQ(plane.settings()["utc_offset_minutes"], 60);
  EXPECT_FALSE(plane.services().empty());
  EXPECT_FALSE(plane.tariffSchedules().empty());
  EXPECT_FALSE(plane.drugs().empty());
  EXPECT_FALSE(plane.stores().empty());
  EXPECT_FALSE(plane.suppliers().empty());
  EXPECT_FALSE(plane.wards().empty());
  EXPECT_FALSE(plane.procedures().empty());
  EXPECT_FALSE(plane.theatres().empty());
  EXPECT_FALSE(plane.hmoSchemes().empty());
  EXPECT_FALSE(plane.notifiableConditions().empty());
  EXPECT_FALSE(plane.immunisationSchedule().empty());
  EXPECT_TRUE(plane.icd10("B54"));
  EXPECT_TRUE(plane.maternityServices());
  EXPECT_TRUE(plane.pettyCash());
  EXPECT_TRUE(plane.idsrOfficer());

  const devcloud::DevCloud::DemoMember& member = members.front();
  EngineLocalAuth auth(fresh->clock, &plane, *fresh->db, *fresh->events);
  // The wrong password comes first, so the sign-in after it also shows that one failed try does
  // not shut the member out.
  AuthResult wrong = run(auth.signIn(member.email, member.password + "x"));
  EXPECT_FALSE(wrong.ok());
  AuthResult signedIn = run(auth.signIn(member.email, member.password));
  ASSERT_TRUE(signedIn.ok()) << signedIn.message;
  EXPECT_EQ(signedIn.session->userId(), member.userId);
  // The short unlock uses the PIN and names the member, and it follows a full sign-in on the same
  // auth object.
  AuthResult unlocked = run(auth.unlock(member.pin, member.userId));
  EXPECT_TRUE(unlocked.ok()) << unlocked.message;
}

TEST_F(CloudTier, TheDevcloudKeepsItsStateAcrossARestart) {
  auto station = device("station", "station", devcloud::everyCapability());
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_.cloud.seed();
  run(station->target->push(station->append("patient.registered", 3)));
  const Bytes bytes = {1, 2, 3};
  run(station->target->putBlob(sha256Hex(bytes), bytes, "image/png"));
  // Takes ticket numbers 1 to 100, so the block asked for after the restart has to begin at 101.
  run(station->target->requestBlock("ticket", 100));
  const std::int64_t events = cloud_.cloud.eventCount();
  // The first server stops before a second devcloud opens the same folder, so requests from here
  // on reach just the new one.
  cloud_.server.stop();

  devcloud::DevCloud again(cloud_.dir / "devcloud");
  devcloud::DevCloudServer server(cloud_.io.get_executor(), again, 0);
  // The new server listens on a port of its own, so the old client cannot be used again; settings,
  // client and target are built anew around the same station identity.
  CloudSettings settings = CloudSettings::fromUrl(server.origin());
  settings.extraAnchor = again.caFile();
  HttpCloudClient client(cloud_.io.get_executor(), settings, clock_);
  CloudSyncTarget target(client, station->identity, station->id);

  EXPECT_EQ(again.eventCount(), events);
  // The same password after a restart means that the members were read back and not made again;
  // the event count below says the same of the seed events.
  EXPECT_EQ(again.seed().front().password, members.front().password);
  EXPECT_EQ(again.eventCount(), events);
  // The station's next event has sequence 4. A cloud that had forgotten the first three would
  // answer with a gap, and one that had lost the station would not accept its events.
  EXPECT_EQ(run(target.push(station->append("patient.updated"))).watermarks.at(station->id), 4);
  EXPECT_EQ(run(target.getBlob(sha256Hex(bytes)))->bytes, bytes);
  // Numbers already given out must not be issued twice, so the block count has to survive the
  // restart as well.
  EXPECT_EQ(run(target.requestBlock("ticket", 100)), (IssuedBlock{"ticket", 101, 200, "cloud"}));
  server.stop();
}

}  // namespace
}  // namespace morvanta
