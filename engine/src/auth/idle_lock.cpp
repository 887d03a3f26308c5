/*
 * Measures how long the workstation has been idle and calls the host's lock function once the
 * timeout is reached. The host reports activity through touch and polls tick; after a lock, tick
 * stays quiet until touch or arm starts a new spell.
 */
#include "auth/idle_lock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace morvanta::inline auth {
namespace {

constexpr std::int64_t kDefaultMinutes = 5;
// The longest timeout a Duration holds; more is the same as never.
constexpr std::int64_t kMaxMinutes = Duration::max().count() / 60'000'000;

std::int64_t held(std::int64_t minutes) { return std::clamp(minutes, -kMaxMinutes, kMaxMinutes); }

std::int64_t minutesFrom(const Json& value) {
  // Tested before the signed case: a value too large for int64 could turn negative there and
  // switch the lock off.
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min(value.get<std::uint64_t>(), static_cast<std::uint64_t>(kMaxMinutes)));
  }
  if (value.is_number_integer()) return held(value.get<std::int64_t>());
  // Fractions are cut towards zero: 7.9 gives 7, and 0.5 gives 0, which turns the lock off.
  if (value.is_number_float()) {
    double v = std::trunc(value.get<double>());
    if (std::isnan(v)) return kDefaultMinutes;
    return static_cast<std::int64_t>(std::clamp(v, -static_cast<double>(kMaxMinutes), static_cast<double>(kMaxMinutes)));
  }
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return held(v);
  }
  return kDefaultMinutes;
}

}  // namespace

Duration IdleLock::timeoutFrom(const Json& settings) {
  std::int64_t minutes = kDefaultMinutes;
  if (settings.is_object()) {
    if (auto it = settings.find("idle_lock_minutes"); it != settings.end()) minutes = minutesFrom(*it);
  }
  return std::chrono::minutes(minutes);
}

IdleLock::IdleLock(Now now, Lock lock, Duration timeout)
    : timeout_(timeout), now_(std::move(now)), lock_(std::move(lock)), lastActivity_(now_()) {}

void IdleLock::arm() {
  armed_ = true;
  touch();
}

void IdleLock::touch() {
  lastActivity_ = now_();
  fired_ = false;
}

bool IdleLock::tick() {
  if (!isIdle() || fired_) return false;
  // Set before the call, so a tick made from within lock_ does not lock again.
  fired_ = true;
  lock_();
  return true;
}

}  // namespace morvanta::auth
