/*
 * Drives HubFailover with a hand-moved clock and made-up beacons, and checks the role, epoch and
 * event it decides on. Time reaches it through tick(), which promotes a standby after 90 s without
 * a hub, and beacons through heardHub(), which can make a hub step down. Both return a
 * FailoverDecision, whose event is set when the role changes. A promotion takes the epoch after
 * the last one known, so a newer hub outranks an older one, and equal epochs are settled by device
 * id. The last test writes such decisions to an event store with appendDecisionEvent.
 */
#include "hub/hub_failover.h"

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "test_clock.h"

namespace morvanta {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class HubFailoverTest : public ::testing::Test {
 protected:
  // The defaults describe a beacon that counts: a verified hub's. It is stamped with the time of
  // this call, so one built before the clock is advanced is already old when it is handed over.
  BeaconInfo beacon(std::string device, std::int64_t epoch, std::string role = "hub", bool verified = true) const {
    BeaconInfo b;
    b.deviceId = std::move(device);
    b.role = std::move(role);
    b.hubEpoch = epoch;
    b.verified = verified;
    b.address = "192.0.2.7";
    b.heardAt = clock_.correctedNow();
    return b;
  }

  test::ManualClock clock_;
};

// The match is exact, capitals included: "Hub" is not "hub". Whatever is not recognised becomes a
// station, the role that never takes over.
TEST(HubFailoverRoles, FromTheEnrolment) {
  EXPECT_EQ(HubFailover::assignedRoleOf("hub"), AssignedRole::hub);
  EXPECT_EQ(HubFailover::assignedRoleOf("standby"), AssignedRole::standby);
  for (const char* other : {"station", "", "Hub", "admin"}) {
    EXPECT_EQ(HubFailover::assignedRoleOf(other), AssignedRole::station) << other;
  }
}

TEST_F(HubFailoverTest, AStandbyAloneIsPromotedAfterNinetySeconds) {
  clock_.setOffset(std::chrono::hours(2));  // the silence is counted in corrected time
  HubFailover failover("DEV-S", clock_, AssignedRole::standby);
  EXPECT_EQ(failover.effectiveRole(), EffectiveRole::station);
  // With no hub ever heard, the silence runs from construction. At 89.9 s nothing happens; another
  // 0.1 s makes exactly 90 s, which is enough.
  clock_.advance(milliseconds(89'900));
  FailoverDecision early = failover.tick();
  EXPECT_EQ(early.role, EffectiveRole::station);
  EXPECT_FALSE(early.event);
  clock_.advance(milliseconds(100));
  FailoverDecision promoted = failover.tick();
  EXPECT_EQ(promoted.role, EffectiveRole::hub);
  EXPECT_EQ(promoted.epoch, 1);
  ASSERT_TRUE(promoted.event);
  const NewEvent& e = *promoted.event;
  EXPECT_EQ(e.eventType, "device.hub_promoted");
  EXPECT_EQ(e.aggregateType, "device");
  EXPECT_EQ(e.aggregateId, "DEV-S");
  EXPECT_TRUE(e.blobRefs.empty());
  // The payload is compared as text, so the order of its members counts too, and an unknown
  // previous hub must be written as null.
  EXPECT_EQ(e.payload.dump(),
            R"({"device_id":"DEV-S","epoch":1,"previous_hub_id":null,"reason":"primary_unreachable"})");
  EXPECT_EQ(e.idempotencyKey, "device.hub_promoted:DEV-S:1");
  // Once hub, later checks change nothing.
  clock_.advance(seconds(300));
  FailoverDecision later = failover.tick();
  EXPECT_EQ(later.role, EffectiveRole::hub);
  EXPECT_EQ(later.epoch, 1);
  EXPECT_FALSE(later.event);
}

TEST_F(HubFailoverTest, TheSilenceCountsFromTheLastVerifiedHubBeacon) {
  HubFailover failover("DEV-S", clock_, AssignedRole::standby);
  // A hub every 5 seconds for ten minutes: never promoted.
  for (int i = 0; i < 120; ++i) {
    // 120 steps of 5 s make 600 s in all, far past the limit, but the silence is never longer than
    // 5 s.
    clock_.advance(seconds(5));
    EXPECT_FALSE(failover.heardHub(beacon("DEV-H", 3)).event);
    EXPECT_FALSE(failover.tick().event);
  }
  // Beacons that do not count do not restart the silence.
  clock_.advance(seconds(45));
  // Each of the four fails for one reason: not verified, sent by a standby, sent by a station, or
  // the device's own. They arrive 45 s into the silence, so if one counted, the promotion 45 s
  // later would not come.
  for (const BeaconInfo& b : {beacon("DEV-H", 3, "hub", false), beacon("DEV-X", 7, "standby"),
                              beacon("DEV-Y", 8, "station"), beacon("DEV-S", 9)}) {
    EXPECT_FALSE(failover.heardHub(b).event);
  }
  clock_.advance(milliseconds(44'900));
  EXPECT_FALSE(failover.tick().event);  // 89.9 s
  clock_.advance(milliseconds(100));
  FailoverDecision promoted = failover.tick();  // 90 s
  // 4 is one above DEV-H's epoch 3. The epochs 7, 8 and 9 of the ignored beacons were not taken
  // over either.
  EXPECT_EQ(promoted.epoch, 4);
  ASSERT_TRUE(promoted.event);
  EXPECT_EQ(promoted.event->payload["previous_hub_id"], "DEV-H");
  EXPECT_EQ(promoted.event->idempotencyKey, "device.hub_promoted:DEV-S:4");
}

TEST_F(HubFailoverTest, OnlyAStandbyIsEverPromoted) {
  for (AssignedRole role : {AssignedRole::hub, AssignedRole::station}) {
    HubFailover failover("DEV-A", clock_, role);
    clock_.advance(seconds(600));
    FailoverDecision d = failover.tick();
    EXPECT_FALSE(d.event);
    // A device enrolled as hub is hub from the start, at epoch 0 and without a promotion event.
    EXPECT_EQ(d.role, role == AssignedRole::hub ? EffectiveRole::hub : EffectiveRole::station);
    EXPECT_EQ(d.epoch, 0);
  }
}

TEST_F(HubFailoverTest, AHubHearingAnotherHub) {
  struct Case {
    const char* name;
    std::string self;
    // Ids are compared only when the epochs are equal: DEV-B at epoch 2 yields to DEV-A at 2, but
    // not to DEV-A at 1. A hub that yields takes over the epoch it heard.
    std::int64_t selfEpoch;  // reached by promotion of a standby when above 0
    BeaconInfo heard;
    EffectiveRole role;
    std::int64_t epoch;
    std::optional<std::string> event;  // payload
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {"higher epoch", "DEV-B", 0, beacon("DEV-C", 1), EffectiveRole::station, 1,
       R"({"device_id":"DEV-B","epoch_seen":1,"new_hub_id":"DEV-C","reason":"higher_epoch_heard"})",
       "device.hub_demoted:DEV-B:1:higher_epoch_heard"},
      {"same epoch, smaller id heard", "DEV-B", 2, beacon("DEV-A", 2), EffectiveRole::station, 2,
       R"({"device_id":"DEV-B","epoch_seen":2,"new_hub_id":"DEV-A","reason":"tie_broken"})",
       "device.hub_demoted:DEV-B:2:tie_broken"},
      {"same epoch, larger id heard", "DEV-A", 2, beacon("DEV-B", 2), EffectiveRole::hub, 2, std::nullopt,
       std::nullopt},
      {"lower epoch", "DEV-B", 2, beacon("DEV-A", 1), EffectiveRole::hub, 2, std::nullopt, std::nullopt},
      {"unverified", "DEV-B", 0, beacon("DEV-C", 5, "hub", false), EffectiveRole::hub, 0, std::nullopt,
       std::nullopt},
      {"its own beacon", "DEV-B", 0, beacon("DEV-B", 5), EffectiveRole::hub, 0, std::nullopt, std::nullopt},
      {"a standby's beacon", "DEV-B", 0, beacon("DEV-C", 5, "standby"), EffectiveRole::hub, 0, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // A device enrolled as hub starts at epoch 0, so a higher epoch of its own can only be had by
    // promoting a standby.
    HubFailover failover(c.self, clock_, c.selfEpoch == 0 ? AssignedRole::hub : AssignedRole::standby);
    if (c.selfEpoch > 0) {
      // Reach the epoch: hear a hub of one below, then fall silent.
      ASSERT_FALSE(failover.heardHub(beacon("DEV-Z", c.selfEpoch - 1)).event);
      // For selfEpoch 2: DEV-Z is heard at epoch 1, then 90 s of silence promote the standby to 1
      // + 1 = 2.
      clock_.advance(seconds(90));
      ASSERT_EQ(failover.tick().epoch, c.selfEpoch) << c.name;
    }
    BeaconInfo heard = c.heard;
    // The table's beacons were stamped before the loop, and earlier cases have moved the shared
    // clock on by 90 s each.
    heard.heardAt = clock_.correctedNow();
    FailoverDecision d = failover.heardHub(heard);
    EXPECT_EQ(d.role, c.role) << c.name;
    EXPECT_EQ(d.epoch, c.epoch) << c.name;
    EXPECT_EQ(failover.effectiveRole(), c.role) << c.name;
    EXPECT_EQ(failover.epoch(), c.epoch) << c.name;
    // Asserted, not expected, because the lines below read the event.
    ASSERT_EQ(d.event.has_value(), c.event.has_value()) << c.name;
    if (c.event) {
      EXPECT_EQ(d.event->eventType, "device.hub_demoted");
      EXPECT_EQ(d.event->aggregateId, c.self);
      EXPECT_EQ(d.event->payload.dump(), *c.event) << c.name;
      EXPECT_EQ(d.event->idempotencyKey, c.key) << c.name;
    }
  }
}

TEST_F(HubFailoverTest, TwoHubsOfOneEpochSettleOnTheSmallerId) {
  HubFailover a("DEV-A", clock_, AssignedRole::hub);
  HubFailover b("DEV-B", clock_, AssignedRole::hub);
  // Both beacons are made before either hub hears the other, as when two hubs meet at epoch 0.
  // Only DEV-B gives way, so exactly one hub is left.
  BeaconInfo fromA = beacon("DEV-A", a.epoch());
  BeaconInfo fromB = beacon("DEV-B", b.epoch());
  EXPECT_FALSE(a.heardHub(fromB).event);
  EXPECT_TRUE(b.heardHub(fromA).event);
  EXPECT_EQ(a.effectiveRole(), EffectiveRole::hub);
  EXPECT_EQ(b.effectiveRole(), EffectiveRole::station);
  // Demoted, a device enrolled as hub stays station however long it is silent.
  clock_.advance(seconds(600));
  EXPECT_FALSE(b.tick().event);
  EXPECT_EQ(b.effectiveRole(), EffectiveRole::station);
}

TEST_F(HubFailoverTest, ADemotedStandbyMayBePromotedAgain) {
  HubFailover failover("DEV-S", clock_, AssignedRole::standby);
  clock_.advance(seconds(90));
  ASSERT_EQ(failover.tick().epoch, 1);
  // Epoch 2 beats the standby's own 1, so it steps down and keeps 2 as the epoch it knows. The
  // next promotion builds on that and gives 3, not 2.
  FailoverDecision demoted = failover.heardHub(beacon("DEV-H", 2));
  EXPECT_EQ(demoted.role, EffectiveRole::station);
  EXPECT_EQ(demoted.epoch, 2);
  clock_.advance(seconds(90));
  FailoverDecision again = failover.tick();
  EXPECT_EQ(again.role, EffectiveRole::hub);
  EXPECT_EQ(again.epoch, 3);
  EXPECT_EQ(again.event->payload["previous_hub_id"], "DEV-H");
}

TEST(HubFailoverEvents, ATakeOverRepeatedAfterAReopeningIsWrittenOnce) {
  test::EngineFixture device({}, "DEV-S");
  auto promote = [&] {
    // Every opening starts again from epoch 0, with nothing heard.
    HubFailover failover("DEV-S", device.clock, AssignedRole::standby);
    // The silence starts with the new object, so each run needs its own 90 s.
    device.clock.advance(seconds(90));
    return failover.tick();
  };
  FailoverDecision first = promote();
  ASSERT_TRUE(appendDecisionEvent(*device.store, first));
  FailoverDecision again = promote();
  EXPECT_EQ(again.role, EffectiveRole::hub);
  // Both runs reach epoch 1 and so share the key "device.hub_promoted:DEV-S:1", by which the store
  // recognises the second as already written.
  EXPECT_EQ(again.event->idempotencyKey, first.event->idempotencyKey);
  EXPECT_FALSE(appendDecisionEvent(*device.store, again));
  EXPECT_EQ(device.store->count(), 1);
  // False also when the decision has no event: there is nothing to write.
  EXPECT_FALSE(appendDecisionEvent(*device.store, FailoverDecision{EffectiveRole::hub, 1, std::nullopt}));
}

}  // namespace
}  // namespace morvanta
