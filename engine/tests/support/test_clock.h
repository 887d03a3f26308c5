/*
 * Holds a time that stands still until the test sets or advances it, and beside it an offset that
 * starts at zero and does not change what deviceNow() gives.
 */
#pragma once

#include <chrono>

#include "clock/clock.h"

namespace morvanta::test {

// A clock the test sets and moves.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant now = Instant{std::chrono::microseconds{1772600767080000}})  // 2026-03-04T05:06:07.080Z
      : now_(now) {}
  Instant deviceNow() const override { return now_; }
  Duration offset() const override { return offset_; }
  void set(Instant now) { now_ = now; }
  void advance(Duration d) { now_ += d; }
  void setOffset(Duration d) { offset_ = d; }

 private:
  Instant now_;
  Duration offset_{0};
};

}  // namespace morvanta::test
