// The host's LAN side over real UDP on loopback: what its beacon announces,
// how it follows failover when it hears another hub, and a beacon that cannot
// start.
#include <boost/asio/steady_timer.hpp>

#include "core/json.h"
#include "engine_fixture.h"
#include "host/engine_host.h"
#include "host_fixture.h"
#include "shell/system_lines.h"

namespace morvanta {
namespace {

using boost::asio::ip::udp;
const auto kLoopback = boost::asio::ip::address_v4::loopback();

// The test's own UDP socket, announcements_, plays both sides: it receives what a host's beacon
// sends and sends what other devices would say. A host reads nothing by itself; its handlers run
// only while a test drives io_ through run() or runUntil().
class HostLanTest : public test::HostTest {
 protected:
  // Chosen before a test boots a host. The test with two hosts calls it again before its second
  // boot, so that the two servers do not compete for one port.
  HostLanTest() { useFreeLanPort(); }

  // The latest announcement of the device waiting at the test's socket.
  std::optional<Json> lastAnnouncementOf(const std::string& deviceId) {
    std::optional<Json> latest;
    std::array<char, 65536> buffer;
    // Takes only the datagrams already queued and never waits, so call it after the beacon has
    // sent. It empties the socket: announcements of other devices are dropped, and a second call
    // finds only newer ones. The buffer exceeds the largest UDP payload, so nothing is cut off.
    while (announcements_.available() > 0) {
      udp::endpoint from;
      const std::size_t size = announcements_.receive_from(boost::asio::buffer(buffer), from);
      Json a = parseJson(std::string_view(buffer.data(), size));
      // Overwritten by each match, so the newest wins; with no match the caller gets nullopt.
      if (a["device_id"] == deviceId) latest = std::move(a);
    }
    return latest;
  }

  // Runs the engine's loop until the condition holds, for at most 10 s.
  bool runUntil(const std::function<bool()>& condition) {
    // A steady clock, so a change of the system time neither stretches nor cuts the limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < until) {
      io_.run_for(std::chrono::milliseconds(20));
      // run_for() leaves the context stopped when it runs out of work, and a stopped context
      // returns at once from the next run_for(). Without the restart the loop would spin without
      // handling anything.
      io_.restart();
    }
    // Asked once more, so a condition met in the last slice still counts as success. It is called
    // many times and must have no side effects.
    return condition();
  }

  // The platform's word on another device, as the cloud device writes it.
  void platformApproves(EngineHost& host, const SigningKey& key, const std::string& role) {
    // Made on the first call, under the device id the host knows as the cloud's. Later calls
    // append to the same store, so all the approvals form one sequence of one device.
    if (!cloudDevice_) cloudDevice_.emplace(std::vector<std::unique_ptr<Projector>>{}, *host.cloudDeviceId());
    NewEvent e;
    e.eventType = "device.approved";
    e.aggregateType = "device";
    e.aggregateId = key.keyId();
    e.payload = {{"device_id", key.keyId()},
                 {"role", role},
                 {"certificate",
                  {{"type", "device_certificate"},
                   {"kid", "enrol-1"},
                   {"device_id", key.keyId()},
                   {"tenant_id", "TEN-1"},
                   {"facility_id", facilityOf(host)},
                   {"public_key", key.verifyingKey().publicKeyBase64()},
                   {"issued_at", "2026-01-01T00:00:00.000Z"},
                   {"expires_at", "2027-01-01T00:00:00.000Z"},
                   {"signature", "c2ln"}}}};
    // The whole list is delivered each time: the second approval brings the first one along again,
    // which the host must accept as already received.
    sent_.push_back(cloudDevice_->store->append({e}, Actor::system()).front());
    host.services().events->receive(sent_, true, "cloud");
  }

  // Needs an enrolled host; before approve() there may be no certificate to dereference.
  static std::string facilityOf(EngineHost& host) { return host.enrolment()->certificate()->facilityId(); }

  // Another device's announcement, sent to the host's beacon.
  void announceTo(EngineHost& host, const SigningKey& key, const std::string& role, std::int64_t epoch) {
    // Facility and time are taken from the host itself, so an announcement differs from a
    // plausible one only in the key, role and epoch the test passes. It is signed with the given
    // key; whether the host can verify it depends on an earlier platformApproves().
    const std::string text = dumpJson(key.signDocument({{"type", "beacon"},
                                                        {"v", 1},
                                                        {"facility_id", facilityOf(host)},
                                                        {"device_id", key.keyId()},
                                                        {"role", role},
                                                        {"capability_hash", "beef"},
                                                        {"tls_port", 47501},
                                                        {"app_version", "0.1.0+1"},
                                                        {"hub_epoch", epoch},
                                                        {"sent_at", formatTime(host.clock().correctedNow())}}));
    // This only queues the datagram. The host reads it when io_ next runs, so tests follow with
    // runUntil() before they look at the beacon's table.
    announcements_.send_to(boost::asio::buffer(text), udp::endpoint(kLoopback, host.beacon()->localPort()));
  }

  // Reads the host's own database in the order the events were written, so comparing the whole
  // vector also proves that no further event of the type exists.
  std::vector<Json> payloadsOf(EngineHost& host, const std::string& type) {
    std::vector<Json> out;
    Statement s =
        host.services().database->prepare("SELECT payload FROM events WHERE event_type = ? ORDER BY device_seq");
    s.bind(1, type);
    while (s.step()) out.push_back(parseJson(s.text(0)));
    return out;
  }

  std::optional<test::EngineFixture> cloudDevice_;
  std::vector<EventEnvelope> sent_;
};

TEST_F(HostLanTest, TheBeaconAnnouncesTheDeviceAndStopsWithTheEngine) {
  struct Case {
    const char* enrolled;
    const char* announced;
    // The epoch the host holds as acting hub. A standby has none, although its server reports
    // epoch 0 and its beacon announces 0; only the hub row expects 0 here too.
    std::optional<std::int64_t> hubEpoch;
    const char* serverRole;  // none: no LAN server
  };
  for (const Case& c : {Case{"station", "station", std::nullopt, nullptr},
                        Case{"standby", "standby", std::nullopt, "station"}, Case{"hub", "hub", 0, "hub"}}) {
    setEnv("MORVANTA_INSTANCE", c.enrolled);  // a device of its own each
    std::unique_ptr<EngineHost> host = boot();
    approve(*host, devcloud::everyCapability(), c.enrolled);
    ASSERT_NE(host->beacon(), nullptr);
    EXPECT_TRUE(host->beacon()->running()) << host->lastError().value_or("");
    EXPECT_FALSE(host->lastError()) << *host->lastError();
    ASSERT_TRUE(host->tls()) << c.enrolled;
    // The LAN server only where a hub delegation is kept; its hub-only
    // routes answer while the failover says hub.
    ASSERT_EQ(host->server() != nullptr, c.serverRole != nullptr) << c.enrolled;
    if (c.serverRole) {
      EXPECT_TRUE(host->server()->running());
      EXPECT_EQ(host->server()->boundPort(), host->lanPort());
      EXPECT_EQ(host->serverBackend()->role(), c.serverRole);
      EXPECT_EQ(host->serverBackend()->hubEpoch(), 0);
    }
    EXPECT_EQ(host->hubEpochNow(), c.hubEpoch) << c.enrolled;
    EXPECT_EQ(host->services().feed->actingHub(), c.hubEpoch.has_value()) << c.enrolled;
    // The System screen's LAN line names the server the host runs.
    const std::string serving =
        c.serverRole ? "serving on " + std::to_string(host->lanPort()) + " (mutual TLS)" : "no server";
    // The separators on both sides make the match cover the whole segment, so extra words around
    // the server's state would fail it.
    EXPECT_NE(lanLine(*host).find(" · " + serving + " · "), std::string::npos) << lanLine(*host);

    const DeviceCertificate& certificate = *host->enrolment()->certificate();
    // No announce() is called here: the beacon must have sent this on its own by the time
    // approve() returned.
    std::optional<Json> heard = lastAnnouncementOf(certificate.deviceId());
    ASSERT_TRUE(heard) << c.enrolled;
    // Checked against the key in the device's certificate, which is what another device would hold
    // to verify it.
    EXPECT_TRUE(Verifier::verifyDocument(*heard, certificate.deviceKey()));
    EXPECT_EQ((*heard)["facility_id"], certificate.facilityId());
    EXPECT_EQ((*heard)["role"], c.announced);
    EXPECT_EQ((*heard)["capability_hash"], host->snapshot()->capabilities.hash());
    EXPECT_EQ((*heard)["tls_port"], host->lanPort());
    EXPECT_EQ((*heard)["app_version"], "0.1.0+1");
    EXPECT_EQ((*heard)["hub_epoch"], 0);

    // Kept now, because beacon() is null after onLocked() and the port could no longer be asked
    // for.
    const std::uint16_t port = host->beacon()->localPort();
    run(host->onLocked());
    EXPECT_EQ(host->beacon(), nullptr);
    EXPECT_EQ(host->server(), nullptr);
    // The closed server let its port go.
    boost::asio::ip::tcp::acceptor listener(io_);
    // Opened and bound in separate steps: the acceptor constructor that takes an endpoint sets
    // address reuse by default and throws on failure, while this bind sets no reuse and reports a
    // port still held as a failed expectation.
    listener.open(boost::asio::ip::tcp::v4());
    boost::system::error_code listened;
    listener.bind({kLoopback, host->lanPort()}, listened);
    EXPECT_FALSE(listened) << listened.message();
    EXPECT_EQ(host->services().failover.get(), nullptr);
    EXPECT_EQ(host->services().updater.get(), nullptr);
    EXPECT_EQ(host->hubEpochNow(), std::nullopt);
    // The closed beacon let its port go.
    udp::socket again(io_, udp::v4());
    boost::system::error_code bound;
    again.bind(udp::endpoint(kLoopback, port), bound);
    EXPECT_FALSE(bound) << bound.message();
  }
}

TEST_F(HostLanTest, AHubThatHearsAMoreRecentHubHandsTheRoleBack) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  int notified = 0;
  host->listen([&] { ++notified; });
  const SigningKey otherHub = SigningKey::generate("HUB-2"), station = SigningKey::generate("ST-9");
  platformApproves(*host, otherHub, "hub");
  platformApproves(*host, station, "station");
  ASSERT_EQ(host->hubEpochNow(), 0);

  // A station's claim is not taken; the more recent hub's is.
  announceTo(*host, station, "hub", 7);
  announceTo(*host, otherHub, "hub", 3);
  ASSERT_TRUE(runUntil([&] { return !host->hubEpochNow(); }));
  EXPECT_FALSE(host->services().feed->actingHub());
  EXPECT_FALSE(host->services().sync->actingHub());
  EXPECT_EQ(host->serverBackend()->role(), "station");
  // The demoted host keeps the epoch it heard, not its own 0, and serves as a station of it.
  EXPECT_EQ(host->serverBackend()->hubEpoch(), 3);
  EXPECT_GT(notified, 0);
  EXPECT_EQ(payloadsOf(*host, "device.hub_demoted"),
            (std::vector<Json>{{{"device_id", *host->snapshot()->deviceId},
                                {"epoch_seen", 3},
                                {"new_hub_id", "HUB-2"},
                                {"reason", "higher_epoch_heard"}}}));
  // One entry for two announcements: the station's false hub claim did not enter the table either.
  ASSERT_EQ(host->beacon()->table().size(), 1u);
  EXPECT_EQ(host->beacon()->currentHub()->deviceId, "HUB-2");

  // From now on the beacon announces a station of the heard epoch.
  host->beacon()->announce();
  // The socket may still hold announcements from when this device was the hub; taking the newest
  // skips them.
  std::optional<Json> heard = lastAnnouncementOf(*host->snapshot()->deviceId);
  ASSERT_TRUE(heard);
  EXPECT_EQ((*heard)["role"], "station");
  EXPECT_EQ((*heard)["hub_epoch"], 3);
  EXPECT_FALSE(host->lastError());
}

TEST_F(HostLanTest, AStandbyThatHearsNoHubTakesOverAtTheNextSync) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "standby");
  ASSERT_EQ(host->serverBackend()->role(), "station");
  ASSERT_TRUE(run(host->syncNow()));
  EXPECT_EQ(host->serverBackend()->role(), "station");  // not silent long enough yet

  // Ninety seconds without a hub's beacon.
  host->clock().learnOffset(host->clock().correctedNow() + std::chrono::seconds(91), host->clock().deviceNow());
  ASSERT_TRUE(run(host->syncNow()));
  // The takeover raises the epoch from 0 to 1, so the new hub's claim outranks one made at the old
  // epoch.
  EXPECT_EQ(host->hubEpochNow(), 1);
  EXPECT_TRUE(host->services().feed->actingHub());
  EXPECT_TRUE(host->services().sync->actingHub());
  EXPECT_EQ(host->serverBackend()->role(), "hub");
  EXPECT_EQ(host->serverBackend()->hubEpoch(), 1);
  EXPECT_EQ(host->beacon()->self().role, "hub");
  EXPECT_EQ(host->beacon()->self().hubEpoch, 1);
  EXPECT_EQ(payloadsOf(*host, "device.hub_promoted").size(), 1u);
}

TEST_F(HostLanTest, TheTargetsAreTheHubHeardThenTheCloudThenTheVerifiedPeers) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host);
  const SigningKey hub = SigningKey::generate("HUB-2"), peer = SigningKey::generate("ST-9"),
                   stranger = SigningKey::generate("ST-X");
  platformApproves(*host, hub, "hub");
  platformApproves(*host, peer, "station");
  announceTo(*host, hub, "hub", 2);
  announceTo(*host, peer, "station", 2);
  announceTo(*host, stranger, "station", 2);  // unknown to this device: not verified
  // The stranger counts in the table, making three, but must be missing from the targets below:
  // being heard is not enough to be synced with.
  ASSERT_TRUE(runUntil([&] { return host->beacon()->table().size() == 3; }));

  auto targets = [&] {
    std::vector<std::pair<SyncTier, std::string>> out;
    for (const auto& t : host->services().sync->targets()) {
      // Only LAN targets have a base address, so the cloud's entry is compared with an empty
      // string.
      auto* lan = dynamic_cast<LanSyncTarget*>(t.get());
      out.emplace_back(t->tier(), lan ? lan->baseAddress() : "");
    }
    return out;
  };
  // Nobody listens at the heard port: the pass moves on to the cloud.
  std::optional<SyncPassResult> pass = run(host->syncNow());
  ASSERT_TRUE(pass) << host->lastError().value_or("");
  EXPECT_EQ(pass->tier, SyncTier::cloud);
  using Targets = std::vector<std::pair<SyncTier, std::string>>;
  // The address joins the device id in lower case with the announced port: HUB-2 at 47501 gives
  // hub-2 as the first label and 47501 as the port.
  EXPECT_EQ(targets(), (Targets{{SyncTier::hub, "https://hub-2.lan.devcloud.test:47501"},
                                {SyncTier::cloud, ""},
                                {SyncTier::peer, "https://st-9.lan.devcloud.test:47501"}}));

  // Without TLS material the LAN is not used at all.
  for (const char* key : {SecureKeys::kTlsCertPem, SecureKeys::kTlsKeyPem, SecureKeys::kTlsCaRootPem}) {
    host->secureStore().remove(key);
  }
  // The host must close and open again to notice that the material is gone. The new beacon starts
  // with an empty table, so the devices are announced afresh and the count waited for is two, not
  // three.
  run(host->onLocked());
  ASSERT_TRUE(run(host->openIfAllowed()));
  EXPECT_FALSE(host->tls());
  announceTo(*host, hub, "hub", 2);
  announceTo(*host, peer, "station", 2);
  ASSERT_TRUE(runUntil([&] { return host->beacon()->table().size() == 2; }));
  ASSERT_TRUE(run(host->syncNow()));
  EXPECT_EQ(targets(), (Targets{{SyncTier::cloud, ""}}));
}

TEST_F(HostLanTest, AHubListsNoHubTargetAndServesOnlyWithTlsMaterial) {
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  const SigningKey standby = SigningKey::generate("SB-1"), peer = SigningKey::generate("ST-9");
  platformApproves(*host, standby, "standby");
  platformApproves(*host, peer, "station");
  // Epoch 0 does not exceed the host's own 0, so it causes no demotion, unlike the 3 in the test
  // above.
  announceTo(*host, standby, "hub", 0);  // an older claim: this device stays the hub
  announceTo(*host, peer, "station", 0);
  ASSERT_TRUE(runUntil([&] { return host->beacon()->table().size() == 2; }));
  ASSERT_TRUE(run(host->syncNow()));
  ASSERT_EQ(host->hubEpochNow(), 0);
  std::vector<SyncTier> tiers;
  for (const auto& t : host->services().sync->targets()) tiers.push_back(t->tier());
  // Two devices were heard but one peer is listed, and no hub: an acting hub does not take
  // another's hub claim as a target.
  EXPECT_EQ(tiers, (std::vector<SyncTier>{SyncTier::cloud, SyncTier::peer}));

  // A delegation without TLS material serves nothing, and says why.
  for (const char* key : {SecureKeys::kTlsCertPem, SecureKeys::kTlsKeyPem, SecureKeys::kTlsCaRootPem}) {
    host->secureStore().remove(key);
  }
  run(host->onLocked());
  ASSERT_TRUE(run(host->openIfAllowed()));
  // Without material no server object exists at all; when only the port is taken, the object
  // exists but is not running.
  EXPECT_EQ(host->server(), nullptr);
  EXPECT_EQ(host->lastError(), "The LAN server could not start on port " + std::to_string(host->lanPort()) +
                                   ": this device holds no LAN TLS material");
  EXPECT_TRUE(host->beacon()->running());
}

// A hub and a station of one facility, with the TLS material the platform
// issued them: the station hears the hub, syncs with it over TLS and takes
// the release the hub relays.
TEST_F(HostLanTest, AStationSyncsWithTheHubItHearsAndTakesItsRelease) {
  setEnv("MORVANTA_INSTANCE", "hub");
  std::unique_ptr<EngineHost> hub = boot();
  approve(*hub, devcloud::everyCapability(), "hub");
  // Set before the second boot, so that the ward opens stores of its own and not the hub's.
  setEnv("MORVANTA_INSTANCE", "ward");
  useFreeLanPort();
  std::unique_ptr<EngineHost> ward = boot();
  approve(*ward, devcloud::everyCapability(), "station");
  ASSERT_TRUE(hub->server() && hub->server()->running()) << hub->lastError().value_or("");

  // The platform's word on both, which each learns from the cloud.
  for (EngineHost* device : {hub.get(), ward.get()}) {
    const DeviceCertificate& certificate = *device->enrolment()->certificate();
    cloud_.authorEvent("device.approved", "device", certificate.deviceId(),
                       {{"device_id", certificate.deviceId()},
                        {"role", device->snapshot()->role.value_or("")},
                        {"certificate", certificate.toJson()}});
  }
  // Each device must know the other's certificate before the announcement and the TLS connection,
  // or it could not verify the other.
  for (EngineHost* device : {hub.get(), ward.get()}) ASSERT_TRUE(run(device->syncNow()));

  const std::string hubId = hub->enrolment()->certificate()->deviceId();
  hub->beacon()->announce();
  std::optional<Json> heard = lastAnnouncementOf(hubId);
  ASSERT_TRUE(heard);
  // The hub's beacon sends to the test's socket, not to the ward's, so the test passes the signed
  // announcement on.
  announcements_.send_to(boost::asio::buffer(dumpJson(*heard)), udp::endpoint(kLoopback, ward->beacon()->localPort()));
  ASSERT_TRUE(runUntil([&] { return ward->beacon()->currentHub().has_value(); }));

  ward->writeTestEvent();
  // Read before the pass, which empties the outbox.
  const std::string ping = ward->pendingOutbox().back().eventId;
  std::optional<SyncPassResult> pass = run(ward->syncNow());
  ASSERT_TRUE(pass) << ward->lastError().value_or("");
  EXPECT_EQ(pass->tier, SyncTier::hub) << pass->detail.value_or("");
  EXPECT_GT(pass->pushed, 0);
  // The hub has not synced since the ping was written, so it can only have come from the ward's
  // push.
  ASSERT_TRUE(hub->eventById(ping));
  EXPECT_EQ(hub->eventById(ping)->eventType, "sim.ping");

  // The hub fetches the release from the cloud; the station then from the hub.
  devcloud::DevCloud::Release release;
  release.version = "0.2.0";
  release.build = 2;
  cloud_.publishRelease(release);
  run(hub->checkForUpdate(true));
  ASSERT_EQ(hub->updatePhase(), UpdatePhase::ready) << hub->updateMessage().value_or("");
  const std::string fileName = Updater::fileNameFor(*hub->lastUpdateCheck()->manifest);
  // Counted after the hub's download and before the ward's check. If both counts stay the same,
  // the ward took manifest and file from the hub and not from the cloud.
  const int fromCloud = requestsTo(fileName);
  const int manifests = requestsTo("/releases/manifest");
  run(ward->checkForUpdate(true));
  ASSERT_EQ(ward->updatePhase(), UpdatePhase::ready) << ward->updateMessage().value_or("");
  EXPECT_EQ(ward->lastUpdateCheck()->manifest->build(), 2);
  EXPECT_EQ(requestsTo(fileName), fromCloud);
  EXPECT_EQ(requestsTo("/releases/manifest"), manifests);
  EXPECT_EQ(ward->updateLine(), "version 0.2.0 (build 2) is downloaded and ready to install");
}

TEST_F(HostLanTest, ALanServerThatCannotStartLeavesTheEngineOpen) {
  boost::asio::ip::tcp::acceptor holder(io_, {kLoopback, 0});  // the port is taken
  // Replaces the port chosen by the fixture and must precede boot(). The holder stays alive for
  // the whole test, so the port cannot become free halfway.
  setEnv("MORVANTA_LAN_PORT", std::to_string(holder.local_endpoint().port()).c_str());
  std::unique_ptr<EngineHost> host = boot();
  approve(*host, devcloud::everyCapability(), "hub");
  EXPECT_TRUE(host->isOpen());
  ASSERT_TRUE(host->lastError());
  // Only the start is compared, since the rest is the reason the system gives and varies by
  // platform.
  EXPECT_TRUE(host->lastError()->starts_with("The LAN server could not start on port " +
                                             std::to_string(host->lanPort()) + ": "))
      << *host->lastError();
  ASSERT_NE(host->server(), nullptr);
  EXPECT_FALSE(host->server()->running());
  EXPECT_TRUE(host->beacon()->running());
  run(host->onLocked());
  EXPECT_EQ(host->server(), nullptr);
}

TEST_F(HostLanTest, ABeaconThatCannotStartLeavesTheEngineOpen) {
  udp::socket holder(io_, udp::endpoint(kLoopback, 0));  // without address reuse
  // Set before approvedHost(), which boots the host and starts its beacon on this port.
  beaconPort_ = holder.local_endpoint().port();
  std::unique_ptr<EngineHost> host = approvedHost();
  EXPECT_TRUE(host->isOpen());
  ASSERT_TRUE(host->lastError());
  EXPECT_TRUE(host->lastError()->starts_with("The LAN beacon could not start: ")) << *host->lastError();
  ASSERT_NE(host->beacon(), nullptr);
  EXPECT_FALSE(host->beacon()->running());
  run(host->onLocked());
  EXPECT_EQ(host->beacon(), nullptr);
}

}  // namespace
}  // namespace morvanta
