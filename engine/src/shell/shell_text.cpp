/*
 * Joins text parts with a separator and reads stored times, turning a missing or unreadable one
 * into no instant instead of an exception.
 */
#include "shell/shell_text.h"

#include <exception>

#include "clock/clock.h"

namespace morvanta {

std::string joinedWith(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An empty part still gets its separator.
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::optional<Instant> storedInstant(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return parseTime(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace morvanta
