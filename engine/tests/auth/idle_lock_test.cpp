/*
 * Checks how the idle timeout is read from the settings, and when the lock fires against a clock
 * the test moves by hand. Time passes only when now is changed, and tick() then decides whether to
 * call the lock callback.
 */
#include "auth/idle_lock.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// Fractions are cut towards zero, so 7.9 gives 7 and -2.5 gives -2. A string counts only if it is
// wholly an integer; other types, null and a missing key give 5 minutes. Zero and negatives are
// kept, because they switch the lock off.
TEST(IdleLock, TimeoutFromTheSettings) {
  const std::vector<std::pair<std::string, Duration>> cases = {
      {R"({"idle_lock_minutes":10})", 10min},    {R"({"idle_lock_minutes":"10"})", 10min},
      {R"({"idle_lock_minutes":7.9})", 7min},    {R"({"idle_lock_minutes":-2.5})", -2min},
      {R"({"idle_lock_minutes":"ten"})", 5min},  {R"({"idle_lock_minutes":"7.5"})", 5min},
      {R"({"idle_lock_minutes":" 7"})", 5min},   {R"({"idle_lock_minutes":true})", 5min},
      {R"({"idle_lock_minutes":null})", 5min},   {R"({"idle_lock_minutes":[3]})", 5min},
      {R"({})", 5min},                           {R"({"idle_lock_minutes":0})", 0min},
      {R"({"idle_lock_minutes":"-3"})", -3min},
  };
  for (const auto& [settings, timeout] : cases) {
    EXPECT_EQ(IdleLock::timeoutFrom(parseJson(settings)), timeout) << settings;
  }
  // Beyond what a duration holds is the longest one, never an overflow.
  EXPECT_GT(IdleLock::timeoutFrom(parseJson(R"({"idle_lock_minutes":1e300})")), 1000000h);
  // This is 2^64 - 1, which a signed 64-bit integer cannot hold; a plain conversion could turn it
  // negative and so disable the lock.
  EXPECT_GT(IdleLock::timeoutFrom(parseJson(R"({"idle_lock_minutes":18446744073709551615})")), 1000000h);
}

struct IdleLockClock : ::testing::Test {
  Instant now{std::chrono::microseconds{1772600767080000}};
  int locks = 0;
  IdleLock make(Duration timeout) {
    // The lambdas capture the fixture, so the lock sees each change of now.
    return IdleLock([this] { return now; }, [this] { ++locks; }, timeout);
  }
};

TEST_F(IdleLockClock, FiresOncePerIdleSpell) {
  IdleLock lock = make(5min);
  // No arm() is needed first: a new lock counts from its construction.
  now += 4min + 59s;
  EXPECT_FALSE(lock.tick());
  lock.touch();  // input just before the timeout postpones it by a full timeout
  now += 4min + 59s;
  EXPECT_FALSE(lock.tick());
  EXPECT_EQ(lock.idleFor(), 4min + 59s);
  // Exactly five minutes since the touch is already idle.
  now += 1s;
  EXPECT_TRUE(lock.isIdle());
  EXPECT_TRUE(lock.tick());
  now += 1min;
  EXPECT_FALSE(lock.tick());
  EXPECT_EQ(locks, 1);

  lock.touch();
  now += 5min;
  EXPECT_TRUE(lock.tick());
  lock.disarm();
  lock.arm();  // a new sign-in
  now += 5min;
  EXPECT_TRUE(lock.tick());
  EXPECT_EQ(locks, 3);
}

TEST_F(IdleLockClock, DisabledOrDisarmedNeverFires) {
  for (Duration timeout : {Duration(0), Duration(-3min)}) {
    IdleLock off = make(timeout);
    EXPECT_FALSE(off.enabled());
    now += 24h;
    EXPECT_FALSE(off.isIdle());
    EXPECT_FALSE(off.tick());
  }
  IdleLock nobody = make(5min);
  nobody.disarm();
  now += 1h;
  EXPECT_FALSE(nobody.tick());
  nobody.arm();
  // Arming starts a fresh count, so the hour spent disarmed does not fire the lock.
  EXPECT_FALSE(nobody.tick());
  now += 5min;
  EXPECT_TRUE(nobody.tick());
  EXPECT_EQ(locks, 1);
}

}  // namespace
}  // namespace morvanta
