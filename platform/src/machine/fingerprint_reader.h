#pragma once

#include <filesystem>

#include "identity/hardware_fingerprint.h"

namespace morvanta {

// The machine's details for enrolment, each an empty text when it cannot be
// read: the systemd machine id, the serial of the disk that holds the root
// file system (as udev recorded it) and the address of the first physical
// network interface by name. The root is "/" on a running system; tests point
// it at a folder laid out the same way.
HardwareFingerprint readHardwareFingerprint(const std::filesystem::path& root = "/");

}  // namespace morvanta
