#pragma once

#include <functional>

#include "clock/clock.h"
#include "core/json.h"
#include "core/types.h"

namespace morvanta::inline auth {

// Asks the host to lock the screen once the workstation has been left alone
// for the facility's timeout; once per idle spell.
class IdleLock {
 public:
  using Now = std::function<Instant()>;
  using Lock = std::function<void()>;

  // "idle_lock_minutes" of the facility settings; 5 minutes when absent or
  // unreadable. Zero or less turns the lock off.
  static Duration timeoutFrom(const Json& settings);

  // Armed, not fired, last activity now.
  IdleLock(Now now, Lock lock, Duration timeout);

  void arm();
  void disarm() { armed_ = false; }
  void touch();

  bool enabled() const { return timeout_ > Duration::zero(); }
  bool armed() const { return armed_; }
  Duration timeout() const { return timeout_; }
  Duration idleFor() const { return now_() - lastActivity_; }
  bool isIdle() const { return enabled() && armed_ && idleFor() >= timeout_; }
  // Calls the lock function when due; true when it did.
  bool tick();

 private:
  Duration timeout_;
  Now now_;
  Lock lock_;
  Instant lastActivity_;
  bool fired_ = false;
  bool armed_ = true;
};

}  // namespace morvanta::auth
