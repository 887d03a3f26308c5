#pragma once

namespace morvanta {

// How many pending events one push takes at most, lowest sequence first.
inline constexpr int kOutboxBatch = 200;

}  // namespace morvanta
