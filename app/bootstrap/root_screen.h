#pragma once

// Which top-level screen the root shows, and what its one-second timer runs,
// as plain decisions over the host's state.

#include <optional>

#include "core/types.h"
#include "enrolment/enrolment_manager.h"

namespace morvanta {

enum class RootScreen { loading, enrolment, shell, lock, anonymousReporting, attendancePoint, signIn };

struct RootInputs {
  std::optional<EnrolmentState> snapshotState;  // none before the host has a snapshot
  bool databaseOpen = false;
  bool sessionOpen = false;
  bool lockRequested = false;
  bool anonymousReporting = false;
  bool attendancePoint = false;
};

// First match wins: loading, enrolment, shell, lock, the two kiosks, sign-in.
RootScreen selectRootScreen(const RootInputs& inputs);

// The host operations one background step runs, in this order.
struct BackgroundPlan {
  bool enrolmentTick = false;
  bool syncNow = false;
  bool poll = false;
  bool checkForUpdate = false;
  bool renew = false;
  bool operator==(const BackgroundPlan&) const = default;
};

inline constexpr std::chrono::seconds kRenewalWindow{72 * 3600};

// Step n falls at the 15·n-th second. The lease is judged on the device's own
// clock, not the corrected one.
BackgroundPlan planBackground(std::optional<EnrolmentState> state, long step, std::optional<Instant> leaseExpiry,
                              Instant deviceNow);

// Counts the root's ticks and says when a background step falls due; a step
// that falls due while the previous one runs is skipped, not queued.
class TickSchedule {
 public:
  // One tick. The step number when one is to start now.
  std::optional<long> tick();
  // The running step has ended, well or not.
  void stepEnded() { running_ = false; }
  long ticks() const { return ticks_; }
  bool running() const { return running_; }

 private:
  long ticks_ = 0;
  bool running_ = false;
};

}  // namespace morvanta
