#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/types.h"

namespace morvanta {

// The app's version as it reports itself on the LAN, in its beacon and at
// enrolment; release manifests are compared against its build number.
inline constexpr const char* kAppVersion = "0.1.0+1";
// The text after the last "+" of the version as an integer, 1 when it is not one.
std::int64_t installedBuildOf(const std::string& version);
inline const std::int64_t kInstalledBuild = installedBuildOf(kAppVersion);

inline constexpr std::uint16_t kDefaultLanPort = 47443;

// MORVANTA_INSTANCE trimmed and lower-cased; empty when unset or blank.
// ArgumentError with the sentence for the user when it is not 1 to 16
// characters of a-z, 0-9 and "-" that do not start with "-".
std::string instanceName();
// MORVANTA_LAN_PORT trimmed; 47443 when unset or blank. ArgumentError with the
// sentence for the user unless it is a whole number from 1024 to 65535.
std::uint16_t lanPort();

// The devcloud's LAN domain, which the platform names when none is set.
inline constexpr const char* kDefaultLanDomain = "devcloud.test";
// The facility platform's LAN domain, under which every device's LAN host
// name lies: MORVANTA_LAN_DOMAIN trimmed and lower-cased; kDefaultLanDomain
// when unset or blank. ArgumentError with the sentence for the user unless
// it is a domain name (labels of a-z, 0-9 and "-" joined by ".").
std::string lanDomain();

// The folder under which the data folder lives: $XDG_DATA_HOME, else
// ~/.local/share, else the current directory.
std::filesystem::path dataBaseFolder();
// "morvanta", or "morvanta-" and the instance, inside the base folder.
std::filesystem::path dataFolderFor(const std::filesystem::path& base, const std::string& instance);

// The computer's network name and the operating system's version text.
std::string machineName();
std::string osVersionText();

// Bytes available to this user and bytes of the volume that holds a folder.
struct DiskSpace {
  std::uint64_t free = 0;
  std::uint64_t total = 0;
  bool operator==(const DiskSpace&) const = default;
};
// None when the volume cannot be asked.
std::optional<DiskSpace> diskSpaceOf(const std::filesystem::path& folder);

// The facility's "pin_length" as a number or a numeric text; 4 when absent
// or unreadable; held to 4 to 6.
int pinLengthFrom(const Json& settings);

}  // namespace morvanta
