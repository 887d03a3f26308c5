/*
 * Formats a stored time, falling back to the stored text when either parsing or formatting throws.
 */
#include "support/stored_time.h"

#include <exception>

#include "clock/clock.h"

namespace morvanta {

std::string storedTime(const std::string& stored, std::string (*format)(Instant)) {
  if (stored.empty()) return {};
  try {
    return format(parseTime(stored));
  } catch (const std::exception&) {
    return stored;
  }
}

}  // namespace morvanta
