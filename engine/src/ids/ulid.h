#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/types.h"

namespace morvanta {

// 26-character monotonic ULIDs (Crockford base 32): 48 bits of milliseconds,
// then 80 random bits. Within one millisecond, or when the wall clock goes
// back, the random part is counted up so that ids keep rising.
// Not thread-safe: every service keeps its own generator.
class UlidGenerator {
 public:
  using RandomSource = std::function<void(std::span<std::uint8_t>)>;
  using WallClock = std::function<Instant()>;

  UlidGenerator();  // the system's secure random source and wall clock
  UlidGenerator(RandomSource random, WallClock clock);

  // The system's secure random source (OpenSSL's), for any secret drawn.
  static void secureRandom(std::span<std::uint8_t> out);

  std::string next();

 private:
  void increment();

  RandomSource random_;
  WallClock clock_;
  std::int64_t lastTime_ = -1;
  std::array<std::uint8_t, 10> randomPart_{};
};

}  // namespace morvanta
