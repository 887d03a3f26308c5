// The facility on one machine: the devcloud, a hub serving its LAN server and
// stations, each an engine with its own encrypted database, all over real TLS
// on 127.0.0.1. Events, number blocks and a blob go station → hub → cloud →
// station; what only the platform may write is refused everywhere.
#include <gtest/gtest.h>

#include "cloud_device.h"
#include "control_plane/control_plane.h"
#include "hub/hub_authority.h"
#include "hub/hub_server_backend.h"
#include "hub/lan_request.h"
#include "hub/lan_server.h"
#include "numbering/number_blocks.h"
#include "sync/blob_store.h"
#include "sync/lan_sync_target.h"
#include "sync/local_feed.h"
#include "sync/peer_directory.h"
#include "sync/sync_engine.h"

namespace morvanta {
namespace {

using C = Capability;

// The devcloud's facility domain, which its TLS certificates name.
constexpr const char* kLanDomain = "devcloud.test";

// A device of the facility with what its sync pass needs.
struct Member {
  Member(test::DevCloudFixture& cloud, HttpCloudClient& client, const std::string& name, const std::string& role,
         const CapabilitySet& capabilities)
      : device(cloud, client, name, role, capabilities),
        capabilities(capabilities),
        files(cloud.dir / (name + "-blobs")),
        blobs(*device.db, files, device.clock),
        numbers(*device.db, UlidGenerator(), device.id, "MV", [this] { return device.clock.correctedNow(); }),
        cloudDevice(cloud.cloud.facility()["cloud_device_id"].get<std::string>()),
        platformKeys(KeyDirectory::fromDocument(cloud.cloud.keyDirectory())) {
    PeerDirectoryProjector::learnCloudDevice(*device.db, cloudDevice, formatTime(device.clock.correctedNow()));
    device.runner->rebuild();
    engine = std::make_unique<SyncEngine>(&blobs, *device.db, *device.events, device.clock, platformKeys, cloudDevice,
                                          capabilities, SyncEngine::Targets{cloudTarget()}, &numbers,
                                          role == "hub");
  }

  // The device's own cloud target, shared with the engine.
  std::shared_ptr<SyncTarget> cloudTarget() { return {device.target.get(), [](SyncTarget*) {}}; }
  TlsConfig tls() const {
    return TlsConfig{device.status->tls->certPem, *device.status->tls->keyPem, device.status->tls->caRootPem};
  }
  // The hub as this station reaches it: its certificate must carry hostName.
  void reachHubAt(std::uint16_t port, const std::string& hubId, std::string hostName = {}) {
    if (hostName.empty()) hostName = lanHostnameOf(hubId, kLanDomain);
    auto lan = std::make_shared<LanSyncTarget>(executor, SyncTier::hub, "127.0.0.1", port,
                                               device.identity, device.id, device.clock,
                                               LanSyncTarget::Tls{tls().clientContext(), std::move(hostName)});
    engine->setTargets({lan, cloudTarget()});
  }

  std::string outbox(const std::string& eventId) { return device.outbox(eventId); }
  std::optional<std::string> serverTime(const std::string& eventId) { return device.serverTime(eventId); }
  bool holds(const std::string& eventId) {
    Statement s = device.db->prepareOnce("SELECT 1 FROM events WHERE event_id = ?");
    s.bind(1, eventId);
    return s.step();
  }

  test::CloudDevice device;
  CapabilitySet capabilities;
  DirectoryBlobFiles files;
  BlobStore blobs;
  NumberBlockStore numbers;
  std::string cloudDevice;
  KeyDirectory platformKeys;
  boost::asio::any_io_executor executor;
  std::unique_ptr<SyncEngine> engine;
};

// The hub: a member that serves its LAN server from its own log.
struct Hub {
  Hub(Member& m, boost::asio::any_io_executor executor)
      : member(m),
        feed(*m.device.db, *m.device.events, m.device.clock, m.device.certificate->facilityId(), m.cloudDevice, true),
        ledger(HubLedger::fromLog(*m.device.db, m.device.id)),
        authority(m.device.identity.signingKey(), *m.device.status->hubDelegation,
                  {m.device.certificate->tenantId(), m.device.certificate->facilityId(), {}},
                  LeaseVerifier(m.platformKeys), m.device.clock, ledger) {
    HubServerBackend::Parts parts(authority);
    parts.blobs = &m.blobs;
    parts.feed = &feed;
    parts.numbers = &m.numbers;
    parts.keyOf = HubServerBackend::trustedKeys(*m.device.db);
    parts.capabilitiesOf = HubServerBackend::peerCapabilities(*m.device.db);
    parts.deviceId = m.device.id;
    parts.capabilityHash = m.capabilities.hash();
    parts.appendEnrolment = [&m](const NewEvent& e) { m.device.events->append({e}, Actor::system()); };
    backend = std::make_unique<HubServerBackend>(std::move(parts));
    backend->setRole("hub", 1);
    server = std::make_unique<EmbeddedServer>(executor, *backend, m.tls(), "127.0.0.1", 0);
    server->start();
  }

  Member& member;
  LocalFeed feed;
  HubLedger ledger;
  HubAuthority authority;
  std::unique_ptr<HubServerBackend> backend;
  std::unique_ptr<EmbeddedServer> server;
};

class LanLoopback : public ::testing::Test {
 protected:
  std::unique_ptr<Member> member(const std::string& name, const std::string& role, const CapabilitySet& caps) {
    auto m = std::make_unique<Member>(cloud_, client_, name, role, caps);
    m->executor = cloud_.io.get_executor();
    // The platform's word on the device, as the portal writes it.
    const DeviceCertificate& certificate = *m->device.certificate;
    Json names = Json::array();
    for (const std::string& n : caps.names()) names.push_back(n);
    cloud_.cloud.authorEvent("device.approved", "device", m->device.id,
                             {{"device_id", m->device.id},
                              {"role", role},
                              {"capability_hash", caps.hash()},
                              {"capability_set", names},
                              {"certificate", certificate.toJson()}});
    return m;
  }
  SyncPassResult pass(Member& m) { return test::runTask(cloud_.io, m.engine->runOnce()); }

  test::DevCloudFixture cloud_;
  SystemClock clock_;
  HttpCloudClient client_{cloud_.io.get_executor(), cloud_.settings(), clock_};
};

// A hub's record of a device it admitted is the one cloud kind a device may
// write: the cloud keeps it and the hub's later events, and stations take it
// from the hub; a station that writes one is still refused.
TEST_F(LanLoopback, AHubsAdmissionRecordTravelsLikeItsOtherEvents) {
  cloud_.cloud.seed();
  auto hubMember = member("hub", "hub", devcloud::everyCapability());
  auto desk = member("desk", "station", {C::reception});
  Hub hub(*hubMember, cloud_.io.get_executor());
  pass(*hubMember);
  desk->reachHubAt(hub.server->boundPort(), hubMember->device.id);
  pass(*desk);  // the desk learns the facility and its hub

  NewEvent admitted = test::eventOf("device.enrolled", "DEV-NEW", {{"device_id", "DEV-NEW"}, {"hostname", "desk-9"}});
  std::vector<EventEnvelope> written = hubMember->device.events->append({admitted}, Actor::system());
  written.push_back(hubMember->device.append("patient.registered")[0]);
  const std::int64_t before = cloud_.cloud.eventCount();
  SyncPassResult relay = pass(*hubMember);
  EXPECT_EQ(relay.rejected, 0);
  EXPECT_EQ(cloud_.cloud.eventCount(), before + 2);
  for (const EventEnvelope& e : written) EXPECT_EQ(hubMember->outbox(e.eventId()), "synced/cloud") << e.eventType();

  const EventEnvelope forged = desk->device.events->append(
      {test::eventOf("device.enrolled", "DEV-OTHER", {{"device_id", "DEV-OTHER"}})}, Actor::system())[0];
  SyncPassResult deskPass = pass(*desk);
  EXPECT_EQ(deskPass.tier, SyncTier::hub);
  EXPECT_EQ(deskPass.rejected, 0);
  for (const EventEnvelope& e : written) EXPECT_TRUE(desk->holds(e.eventId())) << e.eventType();
  EXPECT_EQ(desk->outbox(forged.eventId()), "failed_permanent/cloud_origin_only");
}

TEST_F(LanLoopback, StationsMeetThroughTheHubAndTheCloud) {
  const std::vector<devcloud::DevCloud::DemoMember> demo = cloud_.cloud.seed();
  auto hubMember = member("hub", "hub", devcloud::everyCapability());
  auto desk = member("desk", "station", {C::reception, C::lab});
  auto ward = member("ward", "station", {C::reception});
  Hub hub(*hubMember, cloud_.io.get_executor());
  const std::uint16_t port = hub.server->boundPort();

  // The hub learns the facility, the stations' approvals and its number blocks from the cloud.
  SyncPassResult hubFirst = pass(*hubMember);
  EXPECT_EQ(hubFirst.tier, SyncTier::cloud);
  EXPECT_EQ(hubFirst.rejected, 0);
  EXPECT_TRUE(PeersTable::trustedCertificate(*hubMember->device.db, desk->device.id));

  // The desk writes, with a photo and an event only the platform may write.
  const Bytes photo = {'j', 'p', 'e', 'g', 1, 2, 3};
  const BlobMeta blob = desk->blobs.put(photo, "image/jpeg");
  std::vector<EventEnvelope> written = desk->device.append("patient.registered", 3);
  NewEvent photographed = test::eventOf("patient.photo_taken", "A-0");
  photographed.blobRefs = {blob.sha256};
  written.push_back(desk->device.events->append({photographed}, Actor::system())[0]);
  const EventEnvelope forged = desk->device.append("catalog.service_added")[0];

  desk->reachHubAt(port, hubMember->device.id);
  SyncPassResult deskPass = pass(*desk);
  EXPECT_EQ(deskPass.tier, SyncTier::hub);
  EXPECT_EQ(deskPass.pushed, 4);
  EXPECT_EQ(deskPass.detail, "rejected 1: cloud_origin_only");
  for (const EventEnvelope& e : written) {
    EXPECT_EQ(desk->outbox(e.eventId()), "synced/hub");
    EXPECT_TRUE(desk->serverTime(e.eventId())) << e.eventType();
    EXPECT_TRUE(hubMember->holds(e.eventId()));
  }
  EXPECT_EQ(desk->outbox(forged.eventId()), "failed_permanent/cloud_origin_only");
  EXPECT_FALSE(hubMember->holds(forged.eventId()));
  EXPECT_EQ(desk->device.events->outboxDepth(), 0);
  EXPECT_TRUE(hubMember->blobs.has(blob.sha256));
  const BlockHeadroom receipts = desk->numbers.headroom("receipt");
  EXPECT_GT(receipts.total, 0);
  EXPECT_EQ(receipts.remaining, receipts.total);
  Statement issuers = desk->device.db->prepareOnce("SELECT DISTINCT issued_by FROM number_blocks");
  ASSERT_TRUE(issuers.step());
  EXPECT_EQ(issuers.text(0), "hub:" + hubMember->device.id);
  EXPECT_FALSE(issuers.step());

  // The hub relays the events and the blob; the cloud never sees the forged one.
  const std::int64_t before = cloud_.cloud.eventCount();
  SyncPassResult relay = pass(*hubMember);
  EXPECT_EQ(relay.tier, SyncTier::cloud);
  EXPECT_EQ(cloud_.cloud.eventCount(), before + 4);
  EXPECT_EQ(hubMember->device.events->outboxDepth(), 0);

  // The ward's hub answers with a certificate for another name: unreachable,
  // and the pass goes on to the cloud.
  ward->reachHubAt(port, hubMember->device.id, lanHostnameOf(ward->device.id, kLanDomain));
  SyncPassResult wardPass = pass(*ward);
  EXPECT_EQ(wardPass.tier, SyncTier::cloud);
  EXPECT_EQ(wardPass.rejected, 0);
  for (const EventEnvelope& e : written) {
    EXPECT_EQ(ward->serverTime(e.eventId()), desk->serverTime(e.eventId())) << e.eventType();
  }
  EXPECT_FALSE(ward->holds(forged.eventId()));
  EXPECT_EQ(ward->blobs.read(blob.sha256), photo);
  EXPECT_EQ(ward->blobs.meta(blob.sha256)->mediaType, "image/jpeg");

  // Straight to the cloud, the forged event is refused there too.
  Member& direct = *desk;
  direct.engine->setTargets({direct.cloudTarget()});
  const EventEnvelope forgedAgain = desk->device.append("role.created")[0];
  SyncPassResult deskCloud = pass(direct);
  EXPECT_EQ(deskCloud.tier, SyncTier::cloud);
  EXPECT_EQ(desk->outbox(forgedAgain.eventId()), "failed_permanent/cloud_origin_only");

  // A fresh station takes the seeded facility from the hub, and the demo member signs in there.
  auto fresh = member("fresh", "station", {C::reception});
  pass(*hubMember);  // the fresh station's approval reaches the hub
  fresh->reachHubAt(port, hubMember->device.id);
  SyncPassResult freshPass = pass(*fresh);
  EXPECT_EQ(freshPass.tier, SyncTier::hub);
  EXPECT_EQ(freshPass.rejected, 0);
  EXPECT_GT(freshPass.pulled, 0);
  EXPECT_EQ(ControlPlane(*fresh->device.db).branding()["name"], cloud_.cloud.facility()["name"]);
  AuthResult signedIn = test::signInOn(cloud_.io, fresh->device, demo.front().email, demo.front().password);
  EXPECT_TRUE(signedIn.ok()) << signedIn.message;
}

}  // namespace
}  // namespace morvanta
