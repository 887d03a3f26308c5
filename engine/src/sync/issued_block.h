#pragma once

#include <cstdint>
#include <string>

namespace morvanta::inline sync {

// A block of numbers handed to a device: both ends included. A hub names
// itself "hub:" and its device id; "hub" or "cloud" when the answer names nobody.
struct IssuedBlock {
  std::string series;
  std::int64_t blockStart = 0;
  std::int64_t blockEnd = 0;
  std::string issuedBy;

  bool operator==(const IssuedBlock&) const = default;
};

}  // namespace morvanta::sync
