/*
 * Holds the root's decisions without side effects on the host: which screen fits the inputs, what
 * a background step runs, and on which ticks one starts.
 */
#include "bootstrap/root_screen.h"

namespace morvanta {

RootScreen selectRootScreen(const RootInputs& in) {
  if (!in.snapshotState) return RootScreen::loading;
  if (*in.snapshotState != EnrolmentState::approved || !in.databaseOpen) return RootScreen::enrolment;
  if (in.sessionOpen) return RootScreen::shell;
  if (in.lockRequested) return RootScreen::lock;
  if (in.anonymousReporting) return RootScreen::anonymousReporting;
  if (in.attendancePoint) return RootScreen::attendancePoint;
  return RootScreen::signIn;
}

BackgroundPlan planBackground(std::optional<EnrolmentState> state, long step, std::optional<Instant> leaseExpiry,
                              Instant deviceNow) {
  BackgroundPlan plan;
  if (!state) return plan;
  switch (*state) {
    case EnrolmentState::pending:
      plan.poll = true;
      break;
    case EnrolmentState::approved:
      plan.enrolmentTick = true;
      // With 15 seconds to a step, this syncs every 30 seconds and polls every 15 minutes; step 4
      // adds an update check after the first minute.
      plan.syncNow = step % 2 == 0;
      plan.poll = step % 60 == 0;
      plan.checkForUpdate = step == 4 || step % 60 == 0;
      // An expiry 71 hours ahead or already past renews; exactly 72 hours ahead, or none, does
      // not.
      plan.renew = leaseExpiry && *leaseExpiry - deviceNow < kRenewalWindow;
      break;
    case EnrolmentState::locked:
      plan.renew = true;
      break;
    case EnrolmentState::unenrolled:
    case EnrolmentState::rejected:
    case EnrolmentState::destroyed:
      break;
  }
  return plan;
}

std::optional<long> TickSchedule::tick() {
  ++ticks_;
  // Ticks 15 and 30 give steps 1 and 2; if step 1 still runs at tick 30, number 2 is lost and tick
  // 45 can give 3.
  if (ticks_ % 15 != 0 || running_) return std::nullopt;
  running_ = true;
  return ticks_ / 15;
}

}  // namespace morvanta
