#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta {

using Duration = std::chrono::microseconds;

// The device's clock and the offset learned from the servers' answers.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant deviceNow() const = 0;
  virtual Duration offset() const = 0;
  Instant correctedNow() const { return deviceNow() + offset(); }
};

class SystemClock final : public Clock {
 public:
  Instant deviceNow() const override;
  Duration offset() const override { return offset_; }
  // The newest answer wins outright: no averaging, no bound on the offset. A
  // time formatTime cannot write teaches nothing: every corrected time after
  // it would be unwritable.
  void learnOffset(Instant serverTime, Instant deviceTime);

 private:
  Duration offset_{0};
};

// "2026-03-04T05:06:07.080Z": UTC, three fraction digits, microseconds cut.
// Raises ArgumentError for a year outside 0 to 9999.
std::string formatTime(Instant instant);

// Reads an ISO-8601 date or date-time (a text without a zone is local time).
// Raises FormatError for malformed text and for a time whose microseconds
// since the epoch do not fit in 64 bits.
Instant parseTime(std::string_view text);
// The same for a JSON value; a value that is not a text raises TypeError.
Instant parseTime(const Json& value);
inline Instant parseTime(const std::string& text) { return parseTime(std::string_view(text)); }
inline Instant parseTime(const char* text) { return parseTime(std::string_view(text)); }

// The time of something a person records as it happened: the one they gave,
// else now; none when the time given is later than now, which no record may be.
inline std::optional<Instant> happenedAt(const std::optional<Instant>& given, Instant now) {
  if (!given) return now;
  if (now < *given) return std::nullopt;
  return *given;
}
inline constexpr const char* kLaterThanNow = "That time is later than now. Give the time it happened.";

}  // namespace morvanta
