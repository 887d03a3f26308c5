// The beacon over the peer directory of a real database: whose key it knows
// and who may claim hub follow the rows of `peers`.
#include "discovery/peer_lookups.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/json.h"
#include "engine_fixture.h"
#include "run_task.h"

namespace morvanta {
namespace {

// Joins a beacon to the two lookups over the peers table. Each test writes rows with peer(), makes
// announcements with datagram() and turns open_ off to act as if the engine were closed.
class BeaconOverPeersTest : public ::testing::Test {
 protected:
  // The device id is given apart from the key, so a certificate can be made that names a device
  // other than the one whose row will hold it.
  Json certificateOf(const SigningKey& key, const std::string& deviceId) const {
    return {{"type", "device_certificate"},
            {"kid", "enrol-1"},
            {"device_id", deviceId},
            {"tenant_id", "TEN-1"},
            {"facility_id", "FAC-1"},
            {"public_key", key.verifyingKey().publicKeyBase64()},
            {"issued_at", "2026-01-01T00:00:00.000Z"},
            {"expires_at", "2027-01-01T00:00:00.000Z"},
            {"signature", "c2ln"}};
  }

  // A row as the projector or the sync pass leaves it; no certificate text
  // means none.
  void peer(const std::string& id, const std::string& role, const std::string& status,
            std::optional<std::string> certificate) {
    // An absent certificate is bound as NULL with verified 0. Any text sets verified to 1, even
    // text that is not JSON, so the BROKEN row looks verified in the table and only reading its
    // certificate shows otherwise.
    engine_.db->prepare("INSERT INTO peers (device_id, role, status, certificate, verified) VALUES (?, ?, ?, ?, ?)")
        .bindAll(id, role, status, certificate, certificate ? 1 : 0)
        .run();
  }

  // The claimed device id need not be the key's own id, which is how a case signs for ST-1 with
  // the key of ST-2. The send time comes from the engine's clock, the one the beacon is given too,
  // so it falls inside the beacon's window.
  Bytes datagram(const SigningKey& key, const std::string& deviceId, const std::string& role) const {
    const std::string text = dumpJson(key.signDocument({{"type", "beacon"},
                                                        {"v", 1},
                                                        {"facility_id", "FAC-1"},
                                                        {"device_id", deviceId},
                                                        {"role", role},
                                                        {"capability_hash", "beef"},
                                                        {"tls_port", 47443},
                                                        {"app_version", "0.1.0+1"},
                                                        {"hub_epoch", 2},
                                                        {"sent_at", formatTime(engine_.clock.correctedNow())}}));
    return Bytes(text.begin(), text.end());
  }

  std::shared_ptr<Beacon> beacon() {
    // The lookups get a function and not a pointer, so the database is asked for anew at each use
    // and a null answer means that the engine is closed.
    auto db = [this]() -> Database* { return open_ ? engine_.db.get() : nullptr; };
    return Beacon::create(io_.get_executor(), {"FAC-1", "DEV-SELF", "station", "cafe", 47443, "0.1.0+1", 0},
                          SigningKey::generate("DEV-SELF"), peerKeyLookup(db), peerHubApproval(db), engine_.clock);
  }

  boost::asio::io_context io_;
  test::EngineFixture engine_;
  bool open_ = true;
};

// Three outcomes are told apart. A key on file with a matching signature gives a verified record,
// a key that does not match drops the announcement, and no usable key gives an unverified record.
// A hub claim also needs an approved row whose role is hub or standby.
TEST_F(BeaconOverPeersTest, KeysAndHubClaimsFollowThePeerDirectory) {
  const SigningKey hub = SigningKey::generate("HUB-1"), standby = SigningKey::generate("SBY-1"),
                   station = SigningKey::generate("ST-1"), blocked = SigningKey::generate("HUB-OLD"),
                   other = SigningKey::generate("ST-2"), borrowed = SigningKey::generate("ST-3");
  peer("HUB-1", "hub", "approved", dumpJson(certificateOf(hub, "HUB-1")));
  peer("SBY-1", "standby", "approved", dumpJson(certificateOf(standby, "SBY-1")));
  peer("ST-1", "station", "approved", dumpJson(certificateOf(station, "ST-1")));
  peer("HUB-OLD", "hub", "blocked", dumpJson(certificateOf(blocked, "HUB-OLD")));
  peer("PENDING", "station", "pending", std::nullopt);
  peer("BROKEN", "station", "approved", "{\"type\":");
  // A certificate kept under one id that names another device.
  peer("ST-3", "station", "approved", dumpJson(certificateOf(borrowed, "ST-OTHER")));

  struct Case {
    const char* name;
    Bytes bytes;
    bool recorded;
    bool verified;
  };
  // Blocking takes away the right to be hub but not the key: HUB-OLD is refused as a hub yet still
  // verified as a station. The key of ST-2 is used both for ST-1, where another key is on file and
  // the datagram is dropped, and for PENDING, where none is and it is recorded unverified. ST-3's
  // certificate names ST-OTHER, so it yields no key for ST-3.
  const std::vector<Case> cases = {
      {"the approved hub", datagram(hub, "HUB-1", "hub"), true, true},
      {"the standby claiming hub", datagram(standby, "SBY-1", "hub"), true, true},
      {"a station as a station", datagram(station, "ST-1", "station"), true, true},
      {"a station claiming hub", datagram(station, "ST-1", "hub"), false, false},
      {"a blocked hub claiming hub", datagram(blocked, "HUB-OLD", "hub"), false, false},
      {"a blocked hub as a station", datagram(blocked, "HUB-OLD", "station"), true, true},
      {"signed with another key than the one on file", datagram(other, "ST-1", "station"), false, false},
      {"a device without a certificate", datagram(other, "PENDING", "station"), true, false},
      {"a device nobody knows", datagram(other, "ST-2", "station"), true, false},
      {"a kept certificate that does not read", datagram(other, "BROKEN", "station"), true, false},
      {"a kept certificate of another device", datagram(borrowed, "ST-3", "station"), true, false},
  };
  for (const Case& c : cases) {
    auto b = beacon();  // each its own, so that no case is a replay of another
    std::optional<BeaconInfo> info = test::runTask(io_, b->handleDatagram(c.bytes, "127.0.0.1"));
    EXPECT_EQ(info.has_value(), c.recorded) << c.name;
    // A dropped announcement has no record to look at, so the verified column of those cases is
    // not compared.
    if (info) {
      EXPECT_EQ(info->verified, c.verified) << c.name;
    }
  }

  auto b = beacon();
  ASSERT_TRUE(test::runTask(io_, b->handleDatagram(datagram(hub, "HUB-1", "hub"), "127.0.0.1")));
  ASSERT_TRUE(b->currentHub());
  EXPECT_EQ(b->currentHub()->deviceId, "HUB-1");

  // With the engine closed nobody is known: the hub's claim is not taken.
  open_ = false;
  // Uses a new beacon because b has already taken HUB-1 at this same clock time and would refuse
  // the repeat whatever the directory said.
  EXPECT_FALSE(test::runTask(io_, beacon()->handleDatagram(datagram(hub, "HUB-1", "hub"), "127.0.0.1")));
  std::optional<BeaconInfo> unknown =
      test::runTask(io_, beacon()->handleDatagram(datagram(station, "ST-1", "station"), "127.0.0.1"));
  // A closed engine drops only the hub claim. ST-1, verified while the database was open, is now
  // treated like a device without a key and is still recorded.
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->verified);
}

}  // namespace
}  // namespace morvanta
