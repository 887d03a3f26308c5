/*
 * Feeds signed device events through the fixture and reads back the peers rows they produce. The
 * rows depend on who wrote an event, not on how it arrived: approvals, status and capability
 * changes count only from the cloud device, while an enrolment may come from a station. Further
 * tests rebuild the rows from stored events, and check which certificates are handed out as
 * trusted.
 */
#include "sync/peer_directory.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "sync_support.h"

namespace morvanta {
namespace {

using test::Author;

class PeerDirectoryTest : public ::testing::Test {
 protected:
  std::optional<Peer> peer(const std::string& id) { return PeersTable::find(*f.engine.db, id); }
  // Takes the cloud author's next sequence number on each call, so the calls in a test apply in
  // the order written.
  void cloudSays(const std::string& type, Json payload) { f.fromCloud({f.cloud.next(type, std::move(payload))}); }

  test::SyncFixture f;
  Author station{"ST-1"};
};

TEST_F(PeerDirectoryTest, PlatformEventsWriteTheRow) {
  cloudSays("device.approved", {{"device_id", "ST-1"},
                                {"role", "standby"},
                                {"capability_hash", "h1"},
                                {"capability_set", {"lab", "pharmacy"}},
                                {"certificate", station.certificate()}});
  Peer p = *peer("ST-1");
  EXPECT_EQ(p.role, "standby");
  EXPECT_EQ(p.status, "approved");
  EXPECT_EQ(p.capabilityHash, "h1");
  EXPECT_EQ(p.capabilities, "lab,pharmacy");
  EXPECT_TRUE(p.verified);
  EXPECT_EQ(parseJson(*p.certificate), station.certificate());

  // Without a certificate the kept one and its flag stay; no list means none.
  cloudSays("device.approved", {{"device_id", "ST-1"}, {"role", "station"}});
  p = *peer("ST-1");
  EXPECT_EQ(p.role, "station");
  // The second approval replaces the role, capabilities and hash as a whole: a missing list
  // becomes an empty string and a missing hash becomes null. Only the certificate and its flag
  // outlast it.
  EXPECT_EQ(p.capabilities, "");
  EXPECT_EQ(p.capabilityHash, std::nullopt);
  EXPECT_TRUE(p.verified);
  EXPECT_TRUE(p.certificate.has_value());

  cloudSays("device.status_changed", {{"device_id", "ST-1"}, {"to", "blocked"}});
  cloudSays("device.capabilities_changed", {{"device_id", "ST-1"}, {"role", "station"}, {"capability_set", {"ward"}}});
  p = *peer("ST-1");
  EXPECT_EQ(p.status, "blocked");  // a change of capabilities keeps the status
  EXPECT_EQ(p.capabilities, "ward");
}

TEST_F(PeerDirectoryTest, FirstEventAboutAnUnknownDeviceMakesTheRow) {
  cloudSays("device.status_changed", {{"device_id", "A"}, {"to", "suspended"}});
  cloudSays("device.capabilities_changed", {{"device_id", "B"}, {"role", "hub"}});
  f.fromCloud({station.next("device.enrolled", {{"device_id", "C"}, {"hostname", "desk-3"}})});
  // A already has a row, so this enrolment must change nothing: neither the suspended status nor
  // the empty hostname.
  f.fromCloud({station.next("device.enrolled", {{"device_id", "A"}, {"hostname", "renamed"}})});

  // The defaults depend on the first event. A status change leaves the capabilities null (A),
  // while a capability change without a list writes an empty string and counts as approved (B). An
  // enrolment gives only a pending station (C).
  const std::vector<Peer> expected = {
      {"A", "station", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "suspended", std::nullopt},
      {"B", "hub", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "approved", ""},
      {"C", "station", "desk-3", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, "pending", std::nullopt},
  };
  EXPECT_EQ(PeersTable::all(*f.engine.db), expected);
}

TEST_F(PeerDirectoryTest, OnlyTheCloudDeviceSpeaksForThePlatform) {
  Author rogue("ROGUE");
  Json planted = rogue.certificate();
  // The certificate now names ST-1 but otherwise remains the rogue's. Storing it would put another
  // key behind ST-1's name.
  planted["device_id"] = "ST-1";
  f.approve(station);
  f.setStatus(station, "blocked");
  // A station's own approval, certificate and unblocking are ignored.
  f.fromCloud({rogue.next("device.approved", {{"device_id", "ST-1"}, {"role", "hub"}, {"certificate", planted}}),
               rogue.next("device.status_changed", {{"device_id", "ST-1"}, {"to", "approved"}}),
               rogue.next("device.capabilities_changed", {{"device_id", "ST-1"}, {"role", "hub"}})});
  // All three events came in through fromCloud, yet their author is ROGUE, so the row stays as the
  // cloud left it.
  Peer p = *peer("ST-1");
  EXPECT_EQ(p.status, "blocked");
  EXPECT_EQ(p.role, "station");
  EXPECT_EQ(parseJson(*p.certificate), station.certificate());
  EXPECT_FALSE(peer("ROGUE").has_value());
}

TEST_F(PeerDirectoryTest, OnlyApprovedDevicesAreTrusted) {
  f.approve(station);
  ASSERT_TRUE(PeersTable::trustedCertificate(*f.engine.db, "ST-1").has_value());
  EXPECT_EQ(PeersTable::trustedCertificate(*f.engine.db, "ST-1")->deviceId(), "ST-1");
  for (const char* status : {"blocked", "retired", "suspended", "pending"}) {
    f.setStatus(station, status);
    // trustedCertificate requires the approved status; certificate returns the stored one whatever
    // the status.
    EXPECT_FALSE(PeersTable::trustedCertificate(*f.engine.db, "ST-1").has_value()) << status;
    EXPECT_TRUE(PeersTable::certificate(*f.engine.db, "ST-1").has_value()) << status;
  }
  EXPECT_FALSE(PeersTable::trustedCertificate(*f.engine.db, "NOBODY").has_value());

  f.engine.db->exec("UPDATE peers SET certificate = '{\"type\":\"lease\"}'");
  // A stored certificate of the wrong type throws, which keeps it apart from a device without one.
  EXPECT_THROW(PeersTable::certificate(*f.engine.db, "ST-1"), FormatError);
}

TEST_F(PeerDirectoryTest, ResetAndReplayRestoreTheStatuses) {
  f.approve(station);
  f.setStatus(station, "retired");
  // No event stands behind this row, so a replay has nothing to restore its status from. It
  // survives the rebuild, but as unknown and no longer approved.
  f.engine.db->exec("INSERT INTO peers (device_id, role, status) VALUES ('SEEN-ONLY', 'station', 'approved')");
  f.engine.db->exec("DELETE FROM projection_cursors");
  f.engine.runner->rebuild();
  EXPECT_EQ(peer("ST-1")->status, "retired");
  EXPECT_EQ(peer("SEEN-ONLY")->status, "unknown");
}

TEST_F(PeerDirectoryTest, LearningTheCloudDeviceReplaysItsEvents) {
  // With the settings gone, the cloud device is not known, and the approval that follows is stored
  // without making a row.
  f.engine.db->exec("DELETE FROM settings");
  f.approve(station);
  EXPECT_FALSE(peer("ST-1").has_value());
  PeerDirectoryProjector::learnCloudDevice(*f.engine.db, test::kCloudDevice, "2026-03-04T05:00:00.000Z");
  // The rebuild goes through the stored events again, and the approval passed over before now
  // counts.
  f.engine.runner->rebuild();
  EXPECT_EQ(peer("ST-1")->status, "approved");
}

TEST_F(PeerDirectoryTest, EventsWithoutTheirRequiredFieldsAreRefused) {
  ReceiveOutcome outcome = f.fromCloud({f.cloud.next("device.approved", {{"role", "station"}}),
                                        f.cloud.next("device.status_changed", {{"device_id", "X"}}),
                                        f.cloud.next("device.approved", {{"device_id", 7}, {"role", "station"}}),
                                        station.next("device.enrolled", Json::object())});
  // The four lack, in turn, a device ID, a target status, a device ID that is text (7 is not
  // converted), and any field at all. None may leave a partial row.
  EXPECT_EQ(outcome.refusals.size(), 4u);
  EXPECT_TRUE(PeersTable::all(*f.engine.db).empty());
}

}  // namespace
}  // namespace morvanta
