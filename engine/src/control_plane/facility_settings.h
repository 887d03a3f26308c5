#pragma once

// How the services read numbers out of the facility settings, so that every
// one of them takes or leaves a setting alike.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace morvanta::inline control_plane {

// A setting that holds a JSON integer within 64 bits; none for any other value
// (a text, a fraction, null) and when the settings are not an object.
std::optional<std::int64_t> wholeSetting(const Json& settings, std::string_view key);

// "utc_offset_minutes" when it is a whole number strictly between -100,000 and
// 100,000; none otherwise, and the caller keeps the offset it holds.
std::optional<int> utcOffsetSetting(const Json& settings);

}  // namespace morvanta::control_plane
