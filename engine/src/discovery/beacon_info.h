#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

namespace morvanta {

// One announcement heard on the LAN.
struct BeaconInfo {
  static constexpr std::int64_t kDefaultTlsPort = 47443;

  std::string deviceId;
  std::string role = "station";
  std::int64_t tlsPort = kDefaultTlsPort;
  std::int64_t hubEpoch = 0;
  std::string address;  // the datagram's source address
  bool verified = false;
  Instant heardAt{};

  bool isHub() const { return role == "hub"; }
};

}  // namespace morvanta
