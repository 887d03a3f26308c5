#pragma once

#include <string>

#include "core/types.h"

namespace morvanta {

// What the device tells the platform about its machine when it enrols; a
// detail that cannot be read is an empty text.
struct HardwareFingerprint {
  std::string machineGuid;
  std::string diskSerial;
  std::string mac;

  Json toJson() const { return {{"machine_guid", machineGuid}, {"disk_serial", diskSerial}, {"mac", mac}}; }
};

}  // namespace morvanta
