/*
 * Checks how the age and tier of the last good sync pass, together with the count of refused
 * writes, become a staleness level. The fixture writes rows straight into sync_log, dated
 * backwards from the device clock, and then asks for the staleness at that same clock, so ages
 * come out exact. Rows and clock live in the fixture and start afresh with each test.
 */
#include "sync/sync_log.h"

#include <gtest/gtest.h>

#include "sync_support.h"

namespace morvanta {
namespace {

using L = StalenessLevel;
using std::chrono::seconds;

class SyncLogTest : public ::testing::Test {
 protected:
  // The counter gives every row its own id, and the row is dated by how long ago it was, so rows
  // may be inserted out of time order.
  void logPass(const std::string& tier, const std::string& outcome, seconds ago) {
    ++rows;
    SyncLog::insert(*f.engine.db, {"R-" + std::to_string(rows), tier, outcome, 0, 0, 0, std::nullopt,
                                   formatTime(f.engine.clock.deviceNow() - ago)});
  }
  Staleness staleness(std::int64_t refused = 0) {
    return SyncLog::staleness(*f.engine.db, refused, f.engine.clock.deviceNow());
  }

  test::SyncFixture f{"DEV-A"};
  int rows = 0;
};

TEST_F(SyncLogTest, ANewDeviceIsRed) {
  Staleness s = staleness();
  EXPECT_EQ(s, (Staleness{L::red, std::nullopt, std::nullopt, std::nullopt, 0}));
}

TEST_F(SyncLogTest, LevelFollowsTheAgeTierAndRefusedWrites) {
  struct Case {
    const char* tier;
    seconds ago;
    std::int64_t refused;
    L level;
  };
  // Both limits are inclusive: 300 s is still green and 3600 s still amber. Ten seconds by peer or
  // an unknown tier is amber, and a single refused write makes even a one-second-old cloud pass
  // red.
  const std::vector<Case> cases = {
      {"cloud", seconds(299), 0, L::green}, {"cloud", seconds(300), 0, L::green},
      {"hub", seconds(301), 0, L::amber},   {"cloud", seconds(3600), 0, L::amber},
      {"cloud", seconds(3601), 0, L::red},  {"peer", seconds(10), 0, L::amber},
      {"elsewhere", seconds(10), 0, L::amber}, {"cloud", seconds(1), 1, L::red},
  };
  for (const Case& c : cases) {
    f.engine.db->exec("DELETE FROM sync_log");
    logPass(c.tier, "success", c.ago);
    Staleness s = staleness(c.refused);
    EXPECT_EQ(s.level, c.level) << c.tier << " " << c.ago.count();
    EXPECT_EQ(s.age, std::chrono::duration_cast<Duration>(c.ago));
    EXPECT_EQ(s.refusedWrites, c.refused);
  }
  // A microsecond past 300 s is already amber.
  f.engine.db->exec("DELETE FROM sync_log");
  logPass("cloud", "success", seconds(300));
  f.engine.clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(staleness().level, L::amber);
}

TEST_F(SyncLogTest, OnlyGoodPassesCountAndTheLatestWins) {
  logPass("hub", "success", seconds(4000));
  logPass("hub", "failed", seconds(20));
  logPass("none", "skipped_offline", seconds(10));
  EXPECT_EQ(staleness().level, L::red);
  // Inserted last yet older than the failed and skipped rows; a partial pass counts as good.
  logPass("cloud", "partial", seconds(30));
  Staleness s = staleness();
  EXPECT_EQ(s.level, L::green);
  EXPECT_EQ(s.tier, SyncTier::cloud);
  EXPECT_EQ(s.lastSync, f.engine.clock.deviceNow() - seconds(30));

  // The learned offset does not move the age.
  f.engine.clock.setOffset(std::chrono::hours(2));
  // Were the two-hour offset counted, the 30 s pass would be past 3600 s and red.
  EXPECT_EQ(staleness().level, L::green);

  // Newest by time, not by insertion: 10 s and 20 s ago come before the partial pass at 30 s.
  std::vector<SyncLogRow> latest = SyncLog::latest(*f.engine.db, 2);
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0].tier, "none");
  EXPECT_EQ(latest[1].outcome, "failed");
}

TEST(Staleness, EscalatedIsOneLevelWorse) {
  auto at = [](L level) {
    Staleness s;
    s.level = level;
    return s;
  };
  EXPECT_EQ(at(L::green).escalated().level, L::amber);
  EXPECT_EQ(at(L::amber).escalated().level, L::red);
  Staleness red{L::red, SyncTier::hub, Duration(5), std::nullopt, 2};
  EXPECT_EQ(red.escalated(), red);
}

}  // namespace
}  // namespace morvanta
