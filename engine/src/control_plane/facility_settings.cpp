#include "control_plane/facility_settings.h"

#include <limits>
#include <string>

namespace morvanta::inline control_plane {

namespace {
// Beyond some weeks of offset no local day is meant, and the dates it would
// make run off the calendar that times are written in.
constexpr std::int64_t kOffsetBoundMinutes = 100000;
}  // namespace

std::optional<std::int64_t> wholeSetting(const Json& settings, std::string_view key) {
  if (!settings.is_object()) return std::nullopt;
  auto it = settings.find(std::string(key));
  if (it == settings.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

std::optional<int> utcOffsetSetting(const Json& settings) {
  const std::optional<std::int64_t> minutes = wholeSetting(settings, "utc_offset_minutes");
  if (!minutes || *minutes <= -kOffsetBoundMinutes || *minutes >= kOffsetBoundMinutes) return std::nullopt;
  return static_cast<int>(*minutes);
}

}  // namespace morvanta::control_plane
