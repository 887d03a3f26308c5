#include "support/decimal_reading.h"

#include <cctype>

#include "core/text.h"

namespace morvanta {

namespace {

bool allDecimalDigits(std::string_view part) {
  for (char ch : part) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int64_t> decimalReading(std::string_view typed, std::int64_t factor) {
  std::string_view s = trimWhiteSpaceView(typed);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!allDecimalDigits(whole) || !allDecimalDigits(fraction)) return std::nullopt;
  // Past 15 digits before the point nothing typed into a form is meant, and
  // the scaled value could no longer be held.
  if (whole.size() > 15) return std::nullopt;
  std::int64_t value = 0;
  for (char ch : whole) value = value * 10 + (ch - '0');
  std::size_t used = 0;
  for (std::int64_t f = factor; f > 1; f /= 10, ++used) {
    value = value * 10 + (used < fraction.size() ? fraction[used] - '0' : 0);
  }
  // What follows the last digit kept is at least half a unit when its first
  // digit is 5 or more: that rounds away from zero.
  if (fraction.size() > used && fraction[used] >= '5') value += 1;
  return negative ? -value : value;
}

}  // namespace morvanta
