/*
 * Builds sortable ids from a clock and a random source, either passed in or the system's. For a
 * later millisecond next() draws fresh random bytes; otherwise it has increment() count the
 * previous ones up, then it encodes the kept time and bytes.
 */
#include "ids/ulid.h"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace morvanta {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

Instant wallClock() { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }

}  // namespace

void UlidGenerator::secureRandom(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) throw std::runtime_error("RAND_bytes failed");
}

UlidGenerator::UlidGenerator() : UlidGenerator(secureRandom, wallClock) {}

UlidGenerator::UlidGenerator(RandomSource random, WallClock clock)
    : random_(std::move(random)), clock_(std::move(clock)) {}

void UlidGenerator::increment() {
  // Counts from the last byte, the least significant, carrying only while a byte wraps to 0: an
  // ending of 01 FF becomes 02 00.
  for (std::size_t i = randomPart_.size(); i-- > 0;) {
    if (++randomPart_[i] != 0) return;
  }
  // All 80 bits wrapped: borrow the next millisecond.
  ++lastTime_;
}

std::string UlidGenerator::next() {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(clock_()).time_since_epoch().count();
  if (ms > lastTime_) {
    lastTime_ = ms;
    random_(randomPart_);
  } else {
    increment();
  }

  std::string id(26, '0');
  auto time = static_cast<std::uint64_t>(lastTime_);
  for (int k = 9; k >= 0; --k) {
    id[static_cast<std::size_t>(k)] = kAlphabet[time & 31];
    time >>= 5;
  }
  // 80 bits, 5 at a time, most significant first.
  std::size_t bit = 0;
  // Character k starts at bit 5k: k = 1 takes bits 5 to 9, the low three of byte 0 and the top two
  // of byte 1.
  for (std::size_t k = 0; k < 16; ++k, bit += 5) {
    unsigned value = 0;
    for (std::size_t b = bit; b < bit + 5; ++b) {
      value = (value << 1) | ((randomPart_[b / 8] >> (7 - b % 8)) & 1u);
    }
    id[10 + k] = kAlphabet[value];
  }
  return id;
}

}  // namespace morvanta
