/*
 * Checks the two pure decisions behind the app's root: which screen to show for a set of inputs,
 * and what background work to do at each step. No window, network or real clock is involved. The
 * schedule is driven by one tick per simulated second, and a tick may hand back a step number.
 * That number goes with the enrolment state, the lease's end and the time into planBackground,
 * whose plan is recorded. A step counts as running until stepEnded is called, and no other starts
 * before then.
 */
#include <gtest/gtest.h>

#include "bootstrap/root_screen.h"
#include "clock/clock.h"

namespace morvanta {
namespace {

using S = EnrolmentState;

TEST(RootScreen, FirstMatchWins) {
  struct Case {
    RootInputs in;
    RootScreen screen;
  };
  // Inputs left out of a row take their defaults. Rows often set later inputs to true as well, to
  // show that an earlier rule still wins: the first row has everything on but no state yet, and
  // gives loading.
  const Case cases[] = {
      {{std::nullopt, true, true, true, true, true}, RootScreen::loading},
      {{S::pending, false}, RootScreen::enrolment},
      {{S::approved, false}, RootScreen::enrolment},  // approved but the key did not open the database
      {{S::locked, true}, RootScreen::enrolment},
      {{S::unenrolled, true, true}, RootScreen::enrolment},
      {{S::approved, true, true, true, true, true}, RootScreen::shell},
      {{S::approved, true, false, true, true, true}, RootScreen::lock},
      {{S::approved, true, false, false, true, true}, RootScreen::anonymousReporting},
      {{S::approved, true, false, false, false, true}, RootScreen::attendancePoint},
      {{S::approved, true}, RootScreen::signIn},
      // With the engine closed no kiosk can be reached.
      {{S::approved, false, false, false, true, true}, RootScreen::enrolment},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(selectRootScreen(cases[i].in), cases[i].screen) << "case " << i;
  }
}

// The seconds at which each host operation runs, over a simulated run in
// which every step takes `stepSeconds` to finish.
struct Timeline {
  std::vector<long> steps, syncs, polls, updates, renewals;
};
Timeline simulate(std::optional<S> state, long seconds, long stepSeconds = 0, std::optional<Instant> expiry = std::nullopt) {
  Timeline run;
  TickSchedule schedule;
  Instant now = parseTime("2026-03-07T08:00:00Z");
  // Seconds start at 1, so -1 never matches and no step is ended before one has started.
  long endsAt = -1;
  for (long second = 1; second <= seconds; ++second) {
    // Ended before the tick, so that a step due in this very second can still start.
    if (second == endsAt) schedule.stepEnded();
    auto step = schedule.tick();
    if (!step) continue;
    run.steps.push_back(second);
    BackgroundPlan plan = planBackground(state, *step, expiry, now + std::chrono::seconds(second));
    if (plan.syncNow) run.syncs.push_back(second);
    if (plan.poll) run.polls.push_back(second);
    if (plan.checkForUpdate) run.updates.push_back(second);
    if (plan.renew) run.renewals.push_back(second);
    if (stepSeconds == 0) {
      schedule.stepEnded();
    } else {
      endsAt = second + stepSeconds;
    }
  }
  return run;
}

TEST(TickSchedule, AnApprovedDevice) {
  Timeline run = simulate(S::approved, 1800);
  EXPECT_EQ(run.steps.front(), 15);
  EXPECT_EQ(run.syncs.front(), 30);
  EXPECT_EQ(run.syncs[1], 60);
  // Steps come every 15 seconds, so these are steps 4, 60 and 120: an early check, then one every
  // 60 steps. Polls have no early one.
  EXPECT_EQ(run.updates, (std::vector<long>{60, 900, 1800}));
  EXPECT_EQ(run.polls, (std::vector<long>{900, 1800}));
  EXPECT_TRUE(run.renewals.empty());
}

TEST(TickSchedule, ALongStepSwallowsTheStepsThatFallDueWhileItRuns) {
  // A 40-second step started at 15 s: the steps due at 30 and 45 s are skipped.
  TickSchedule schedule;
  std::vector<long> started;
  for (long second = 1; second <= 90; ++second) {
    if (second == 55) schedule.stepEnded();
    if (auto step = schedule.tick()) {
      started.push_back(*step);
      if (second != 15) schedule.stepEnded();
    }
  }
  // Numbers follow the time, not the count of steps run. Seconds 15, 60, 75 and 90 give 1, 4, 5
  // and 6, and the skipped 2 and 3 are not made up later.
  EXPECT_EQ(started, (std::vector<long>{1, 4, 5, 6}));
  EXPECT_EQ(schedule.ticks(), 90);
}

TEST(TickSchedule, PendingLockedAndOtherStates) {
  Timeline pending = simulate(S::pending, 60);
  EXPECT_EQ(pending.polls, (std::vector<long>{15, 30, 45, 60}));
  EXPECT_TRUE(pending.syncs.empty());

  Timeline locked = simulate(S::locked, 60);
  EXPECT_EQ(locked.renewals, (std::vector<long>{15, 30, 45, 60}));
  EXPECT_TRUE(locked.syncs.empty());
  EXPECT_TRUE(locked.polls.empty());

  for (auto state : {std::optional<S>(), std::optional(S::unenrolled), std::optional(S::rejected),
                     std::optional(S::destroyed)}) {
    // Step 60 is one at which an approved device polls and checks for updates, so an empty plan
    // here is due to the state alone.
    EXPECT_EQ(planBackground(state, 60, std::nullopt, Instant{}), BackgroundPlan{});
  }
}

TEST(TickSchedule, ALeaseCloseToItsEndIsRenewedAtEveryStep) {
  // Must be the same time as the start inside simulate, or the hours left would be off. With 73
  // hours the run ends with 72 hours 59 minutes left, still outside the window.
  Instant start = parseTime("2026-03-07T08:00:00Z");
  Timeline close = simulate(S::approved, 60, 0, start + std::chrono::hours(71));
  EXPECT_EQ(close.renewals, (std::vector<long>{15, 30, 45, 60}));
  Timeline far = simulate(S::approved, 60, 0, start + std::chrono::hours(73));
  EXPECT_TRUE(far.renewals.empty());
  // Exactly 72 hours left is not yet inside the window.
  EXPECT_FALSE(planBackground(S::approved, 1, start + kRenewalWindow, start).renew);
  EXPECT_TRUE(planBackground(S::approved, 1, start + kRenewalWindow - std::chrono::seconds(1), start).renew);
}

}  // namespace
}  // namespace morvanta
