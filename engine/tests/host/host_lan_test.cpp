// The host's LAN side over real UDP on loopback: what its beacon announces,
// how it follows failover when it hears another hub, and a beacon that cannot
// start.
#include <boost/asio/steady_timer.hpp>

#include "core/json.h"
#include "engine_fixture.h"
#include "host/engine_host.h"
#include "host_fixture.h"

namespace morvanta {
namespace {

using boost::asio::ip::udp;
const auto kLoopback = boost::asio::ip::address_v4::loopback();

class HostLanTest : public test::HostTest {
 protected:
  // The latest announcement of the device waiting at the test's socket.
  std::optional<Json> lastAnnouncementOf(const std::string& deviceId) {
    std::optional<Json> latest;
    std::array<char, 65536> buffer;
    while (announcements_.available() > 0) {
      udp::endpoint from;
      const std::size_t size = announcements_.receive_from(boost::asio::buffer(buffer), from);
      Json a = parseJson(std::string_view(buffer.data(), size));
      if (a["device_id"] == deviceId) latest = std::move(a);
    }
    return latest;
  }

  // Runs the engine's loop until the condition holds, for at most 10 s.
  bool runUntil(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < until) {
      io_.run_for(std::chrono::milliseconds(20));
      io_.restart();
    }
    return condition();
  }

  // The platform's word on another device, as the cloud device writes it.
  void platformApproves(EngineHost& host, const SigningKey& key, const std::string& role) {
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
    sent_.push_back(cloudDevice_->store->append({e}, Actor::system()).front());
    host.events()->receive(sent_, true, "cloud");
  }

  static std::string facilityOf(EngineHost& host) { return host.enrolment()->certificate()->facilityId(); }

  // Another device's announcement, sent to the host's beacon.
  void announceTo(EngineHost& host, const SigningKey& key, const std::string& role, std::int64_t epoch) {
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
    announcements_.send_to(boost::asio::buffer(text), udp::endpoint(kLoopback, host.beacon()->localPort()));
  }

  std::vector<Json> payloadsOf(EngineHost& host, const std::string& type) {
    std::vector<Json> out;
    Statement s = host.database()->prepare("SELECT payload FROM events WHERE event_type = ? ORDER BY device_seq");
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
    std::optional<std::int64_t> hubEpoch;
  };
  for (const Case& c : {Case{"station", "station", std::nullopt}, Case{"standby", "standby", std::nullopt},
                        Case{"hub", "hub", 0}}) {
    setEnv("MORVANTA_INSTANCE", c.enrolled);  // a device of its own each
    std::unique_ptr<EngineHost> host = boot();
    approve(*host, devcloud::everyCapability(), c.enrolled);
    ASSERT_NE(host->beacon(), nullptr);
    EXPECT_TRUE(host->beacon()->running()) << host->lastError().value_or("");
    EXPECT_EQ(host->hubEpochNow(), c.hubEpoch) << c.enrolled;
    EXPECT_EQ(host->feed()->actingHub(), c.hubEpoch.has_value()) << c.enrolled;

    const DeviceCertificate& certificate = *host->enrolment()->certificate();
    std::optional<Json> heard = lastAnnouncementOf(certificate.deviceId());
    ASSERT_TRUE(heard) << c.enrolled;
    EXPECT_TRUE(Verifier::verifyDocument(*heard, certificate.deviceKey()));
    EXPECT_EQ((*heard)["facility_id"], certificate.facilityId());
    EXPECT_EQ((*heard)["role"], c.announced);
    EXPECT_EQ((*heard)["capability_hash"], host->snapshot()->capabilities.hash());
    EXPECT_EQ((*heard)["tls_port"], 47443);
    EXPECT_EQ((*heard)["app_version"], "0.1.0+1");
    EXPECT_EQ((*heard)["hub_epoch"], 0);

    const std::uint16_t port = host->beacon()->localPort();
    run(host->onLocked());
    EXPECT_EQ(host->beacon(), nullptr);
    EXPECT_EQ(host->failover(), nullptr);
    EXPECT_EQ(host->updater(), nullptr);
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
  EXPECT_FALSE(host->feed()->actingHub());
  EXPECT_GT(notified, 0);
  EXPECT_EQ(payloadsOf(*host, "device.hub_demoted"),
            (std::vector<Json>{{{"device_id", *host->snapshot()->deviceId},
                                {"epoch_seen", 3},
                                {"new_hub_id", "HUB-2"},
                                {"reason", "higher_epoch_heard"}}}));
  ASSERT_EQ(host->beacon()->table().size(), 1u);
  EXPECT_EQ(host->beacon()->currentHub()->deviceId, "HUB-2");

  // From now on the beacon announces a station of the heard epoch.
  host->beacon()->announce();
  std::optional<Json> heard = lastAnnouncementOf(*host->snapshot()->deviceId);
  ASSERT_TRUE(heard);
  EXPECT_EQ((*heard)["role"], "station");
  EXPECT_EQ((*heard)["hub_epoch"], 3);
  EXPECT_FALSE(host->lastError());
}

TEST_F(HostLanTest, ABeaconThatCannotStartLeavesTheEngineOpen) {
  udp::socket holder(io_, udp::endpoint(kLoopback, 0));  // without address reuse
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
