// Sync passes against the devcloud over loopback TLS: devices with their
// own encrypted databases meet through the cloud tier.
#include <gtest/gtest.h>

#include "auth/engine_local_auth.h"
#include "communications/communication_service.h"
#include "cloud_device.h"
#include "control_plane/control_plane.h"
#include "numbering/number_blocks.h"
#include "sync/blob_store.h"
#include "sync/peer_directory.h"
#include "sync/sync_engine.h"

namespace morvanta {
namespace {

using C = Capability;

// A device with what its sync pass needs: blobs, number blocks and the
// cloud as its only target.
struct Syncing {
  // The stores and the engine hold on to the device's database and clock, so the device is
  // declared first and destroyed last. The number store's callback keeps this object's address, so
  // a Syncing must stay where it was built.
  Syncing(test::DevCloudFixture& cloud, HttpCloudClient& client, const std::string& name,
          const CapabilitySet& capabilities)
      : device(cloud, client, name, "station", capabilities),
        files(cloud.dir / (name + "-blobs")),
        blobs(*device.db, files, device.clock),
        numbers(*device.db, UlidGenerator(), device.id, "MV", [this] { return device.clock.correctedNow(); }) {
    const std::string cloudDevice = cloud.cloud.facility()["cloud_device_id"].get<std::string>();
    // The device has to know which device id is the cloud's before its first pass; the same id is
    // handed to the engine below.
    PeerDirectoryProjector::learnCloudDevice(*device.db, cloudDevice, formatTime(device.clock.correctedNow()));
    device.runner->rebuild();
    // The target is the device's own; the engine only shares it.
    std::shared_ptr<SyncTarget> target(device.target.get(), [](SyncTarget*) {});
    // The engine gets the shared pointer with the empty deleter, so letting go of it frees
    // nothing. The device must therefore outlive the engine, which the member order ensures.
    engine = std::make_unique<SyncEngine>(&blobs, *device.db, *device.events, device.clock,
                                          KeyDirectory::fromDocument(cloud.cloud.keyDirectory()), cloudDevice,
                                          capabilities, SyncEngine::Targets{target}, &numbers, false);
  }

  std::string outbox(const std::string& eventId) { return device.outbox(eventId); }
  std::optional<std::string> serverTime(const std::string& eventId) { return device.serverTime(eventId); }

  test::CloudDevice device;
  DirectoryBlobFiles files;
  BlobStore blobs;
  NumberBlockStore numbers;
  std::unique_ptr<SyncEngine> engine;
};

class SyncPassCloud : public ::testing::Test {
 protected:
  // Returned by pointer because the object must not move once its callback holds its address.
  std::unique_ptr<Syncing> device(const std::string& name, const CapabilitySet& capabilities) {
    return std::make_unique<Syncing>(cloud_, client_, name, capabilities);
  }
  SyncPassResult pass(Syncing& d) { return test::runTask(cloud_.io, d.engine->runOnce()); }

  // Declared before the client, which is built from this fixture's io context and settings and
  // from the clock; reordering these members would build the client from objects not yet
  // constructed.
  test::DevCloudFixture cloud_;
  SystemClock clock_;
  HttpCloudClient client_{cloud_.io.get_executor(), cloud_.settings(), clock_};
};

TEST_F(SyncPassCloud, TheCloudRefusesAStationsCopyOfEachOfThePortalsIncidentDecisions) {
  auto desk = device("desk", {C::reception});
  const EventEnvelope report = desk->device.append("incident.reported")[0];
  const std::vector<std::string> portalTypes = {"incident.reviewed", "incident.root_cause_recorded",
                                                "incident.action_set", "incident.noted", "incident.closed"};
  std::vector<EventEnvelope> forged;
  // Made by the same helper as the accepted report, so the event type is what sets these five
  // apart.
  for (const std::string& type : portalTypes) forged.push_back(desk->device.append(type)[0]);

  const SyncPassResult pushed = pass(*desk);
  EXPECT_EQ(pushed.detail, "rejected 5: cloud_origin_only");
  EXPECT_EQ(desk->outbox(report.eventId()), "synced/cloud");
  for (const EventEnvelope& e : forged) {
    EXPECT_EQ(desk->outbox(e.eventId()), "failed_permanent/cloud_origin_only") << e.eventType();
  }
  // Only the report was stored; a refused event leaves nothing behind in the cloud.
  EXPECT_EQ(cloud_.cloud.eventCount(), 1);
}

TEST_F(SyncPassCloud, TheCloudRefusesAStationsCopyOfEachOfThePortalsFeedbackAndLibraryKinds) {
  auto desk = device("desk", {C::reception});
  const EventEnvelope submitted = desk->device.append("feedback.submitted")[0];
  // Station kinds from the same two families as the refused ones: the refusal goes by the exact
  // type, not by the feedback or library prefix.
  const EventEnvelope read = desk->device.append("library.document_read")[0];
  const std::vector<std::string> portalTypes = {"feedback.acknowledged", "feedback.responded", "feedback.resolved",
                                                "library.document_published", "library.document_withdrawn"};
  std::vector<EventEnvelope> forged;
  for (const std::string& type : portalTypes) forged.push_back(desk->device.append(type)[0]);

  const SyncPassResult pushed = pass(*desk);
  EXPECT_EQ(pushed.detail, "rejected 5: cloud_origin_only");
  EXPECT_EQ(desk->outbox(submitted.eventId()), "synced/cloud");
  EXPECT_EQ(desk->outbox(read.eventId()), "synced/cloud");
  for (const EventEnvelope& e : forged) {
    EXPECT_EQ(desk->outbox(e.eventId()), "failed_permanent/cloud_origin_only") << e.eventType();
  }
  EXPECT_EQ(cloud_.cloud.eventCount(), 2);
}

TEST_F(SyncPassCloud, TwoStationsMeetThroughTheCloud) {
  // The ward lacks the lab capability, which is what later keeps the lab request from it.
  auto desk = device("desk", {C::reception, C::lab});
  auto ward = device("ward", {C::reception});
  const Bytes photo = {'j', 'p', 'e', 'g'};
  // The blob is stored first because the event written next refers to it by its hash.
  const BlobMeta blob = desk->blobs.put(photo, "image/jpeg");
  std::vector<EventEnvelope> written = desk->device.append("patient.registered", 3);
  NewEvent photographed = test::eventOf("patient.photo_taken", "A-0");
  photographed.blobRefs = {blob.sha256};
  written.push_back(desk->device.events->append({photographed}, Actor::system())[0]);
  written.push_back(desk->device.append("lab.request_created")[0]);
  // Last, so that nothing of the desk's own waits behind its refusal.
  const EventEnvelope forged = desk->device.append("catalog.service_added")[0];

  SyncPassResult pushed = pass(*desk);
  EXPECT_EQ(pushed.tier, SyncTier::cloud);
  // One refusal among accepted events makes the pass partial, not failed.
  EXPECT_EQ(pushed.outcome, SyncOutcome::partial);
  // Three registrations, the photo and the lab request make five; the forged event is not counted.
  EXPECT_EQ(pushed.pushed, 5);
  EXPECT_EQ(pushed.detail, "rejected 1: cloud_origin_only");
  EXPECT_EQ(desk->outbox(forged.eventId()), "failed_permanent/cloud_origin_only");
  for (const EventEnvelope& e : written) {
    EXPECT_EQ(desk->outbox(e.eventId()), "synced/cloud");
    EXPECT_TRUE(desk->serverTime(e.eventId())) << e.eventType();
  }
  // A permanently refused event no longer waits, so the outbox is empty although one event never
  // got through.
  EXPECT_EQ(desk->device.events->outboxDepth(), 0);
  for (const std::string& series : SyncEngine::series()) {
    EXPECT_EQ(desk->numbers.headroom(series), (BlockHeadroom{500, 500})) << series;
  }
  EXPECT_EQ(cloud_.cloud.eventCount(), 5);

  SyncPassResult pulled = pass(*ward);
  EXPECT_EQ(pulled.outcome, SyncOutcome::success);
  EXPECT_EQ(pulled.pulled, 4) << "the lab request is not the ward's to hold";
  EXPECT_EQ(pulled.rejected, 0);
  // The watermark reaches 5 though the ward holds four events: the withheld lab request, the
  // desk's fifth, still moves it on. Were it to stop at 4, the ward would look behind for good.
  EXPECT_EQ(ward->device.events->watermark(desk->device.id), 5);
  // The server time is the cloud's, so both devices carry the same one for an event.
  EXPECT_EQ(ward->serverTime(written[0].eventId()), desk->serverTime(written[0].eventId()));
  // The photo's bytes and media type arrive in the same pass as the event that refers to them.
  EXPECT_EQ(ward->blobs.read(blob.sha256), photo);
  EXPECT_EQ(ward->blobs.meta(blob.sha256)->mediaType, "image/jpeg");
  EXPECT_EQ(ward->numbers.headroom("receipt").total, 500);
  ASSERT_TRUE(PeersTable::find(*ward->device.db, desk->device.id));
  // The ward has never met the desk directly; one pull from the cloud is enough to know it as a
  // verified peer.
  EXPECT_TRUE(PeersTable::find(*ward->device.db, desk->device.id)->verified);

  // The next pass finds nothing new and asks for no more numbers.
  SyncPassResult again = pass(*ward);
  EXPECT_EQ(again.pulled, 0);
  EXPECT_EQ(ward->numbers.headroom("receipt").total, 500);
  EXPECT_EQ(ward->engine->staleness().level, StalenessLevel::green);
  EXPECT_EQ(ward->engine->staleness().tier, SyncTier::cloud);
}

TEST_F(SyncPassCloud, AFreshDeviceSyncsTheSeededFacilityAndAMemberSignsIn) {
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_.cloud.seed();
  auto fresh = device("fresh", {C::reception});
  SyncPassResult result = pass(*fresh);
  EXPECT_EQ(result.outcome, SyncOutcome::success);
  EXPECT_EQ(result.rejected, 0);
  // Nothing in the seeded facility is withheld from a device with reception alone, so the pulled
  // count equals the cloud's whole store.
  EXPECT_EQ(result.pulled, cloud_.cloud.eventCount());

  EXPECT_EQ(ControlPlane(*fresh->device.db).branding()["name"], cloud_.cloud.facility()["name"]);
  // The credentials come from the seed, so signing in works only if the member reached the new
  // device through the pass.
  AuthResult signedIn = test::signInOn(cloud_.io, fresh->device, members.front().email, members.front().password);
  EXPECT_TRUE(signedIn.ok()) << signedIn.message;
}

// The devcloud stands in for the platform's sender: a message asked for on a
// station comes back sent, the template's body filled in with its values.
TEST_F(SyncPassCloud, AMessageAskedForComesBackSent) {
  cloud_.cloud.seed();
  auto desk = device("desk", {C::reception});
  // The seeded facility has to be on the device before the message is asked for.
  ASSERT_EQ(pass(*desk).outcome, SyncOutcome::success);
  // Consent is written straight into its table, without an event; its communications flag is 1, so
  // the patient may be written to.
  desk->device.db
      ->prepare(
          "INSERT INTO patient_consents (patient_id, treatment_records, communications, claims_sharing, recorded_at) "
          "VALUES ('P-1', 1, 1, 0, '2026-01-01T00:00:00.000Z')")
      .run();
  ControlPlane controlPlane(*desk->device.db);
  CommunicationService messages(*desk->device.db, *desk->device.events, controlPlane, UlidGenerator());
  const std::string id =
      messages.request("P-1", Actor::system(), "balance_due", {{"amount", "N5,000"}}).aggregateId();
  ASSERT_EQ(messages.messagesOf("P-1").at(0).message.state, "waiting");

  // The request goes up and its result comes back over one or more passes. Three is the limit, so
  // a message that stays waiting fails the checks below and cannot loop forever.
  for (int i = 0; i < 3 && messages.messagesOf("P-1").at(0).message.state == "waiting"; ++i) {
    ASSERT_NE(pass(*desk).outcome, SyncOutcome::failed);
  }
  const Message sent = messages.messagesOf("P-1").at(0).message;
  // The request's aggregate id is the message id, and it stays the same from waiting to sent.
  EXPECT_EQ(sent.messageId, id);
  EXPECT_EQ(sent.state, "sent");
  EXPECT_EQ(sent.pages, 1);
  EXPECT_EQ(sent.body, "Dear patient, you have a balance of N5,000 at the hospital. Please settle it at your next visit.");
}

}  // namespace
}  // namespace morvanta
