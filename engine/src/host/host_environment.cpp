/*
 * Answers questions about the machine and its settings: environment variables, folders, system
 * names, disk space and the facility's PIN length. The instance, port and domain settings are
 * trimmed first, so a blank one counts as unset, while a malformed one throws rather than falling
 * back. Failed queries for system names or disk space give an empty or absent result instead. The
 * environment is read afresh on each call.
 */
#include "host/host_environment.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <regex>
#include <string_view>

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include "core/errors.h"

namespace morvanta {
namespace {

std::string trimmedSetting(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// An unset variable and an empty one look the same to callers.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// A whole decimal number and nothing else.
std::optional<std::int64_t> decimalNumber(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a leading "-" but no "+" or blanks, and reports overflow as an error. It
  // stops at the first character that does not fit, so comparing the end pointer is what refuses
  // "12x".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::int64_t installedBuildOf(const std::string& version) {
  const std::size_t plus = version.rfind('+');
  // Without a "+" the whole version is tried: "0.1.0+7" gives 7, "12" gives 12, and "0.1.0" is no
  // whole number and gives 1.
  const std::string_view build = plus == std::string::npos ? std::string_view(version)
                                                            : std::string_view(version).substr(plus + 1);
  return decimalNumber(build).value_or(1);
}

std::string instanceName() {
  std::string value = trimmedSetting(environment("MORVANTA_INSTANCE"));
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  // Has to come before the pattern, which would refuse an empty text.
  if (value.empty()) return value;
  static const std::regex kPattern("^[a-z0-9][a-z0-9-]{0,15}$");
  if (!std::regex_match(value, kPattern)) {
    throw ArgumentError("MORVANTA_INSTANCE must be 1 to 16 characters of a-z, 0-9 and -, or unset. It was \"" +
                        value + "\".");
  }
  return value;
}

std::uint16_t lanPort() {
  const std::string value = trimmedSetting(environment("MORVANTA_LAN_PORT"));
  if (value.empty()) return kDefaultLanPort;
  const std::optional<std::int64_t> port = decimalNumber(value);
  // Checked at 64 bits, before the cast below could turn 65536 into 0.
  if (!port || *port < 1024 || *port > 65535) {
    throw ArgumentError("MORVANTA_LAN_PORT must be a port between 1024 and 65535, or unset. It was \"" + value +
                        "\".");
  }
  return static_cast<std::uint16_t>(*port);
}

std::string lanDomain() {
  std::string value = trimmedSetting(environment("MORVANTA_LAN_DOMAIN"));
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (value.empty()) return kDefaultLanDomain;
  // Each label has 1 to 63 characters and neither begins nor ends with "-"; an empty label, as in
  // "a..b", fails.
  static const std::regex kPattern("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$");
  if (value.size() > 240 || !std::regex_match(value, kPattern)) {
    throw ArgumentError("MORVANTA_LAN_DOMAIN must be a domain name such as lan.example.org, or unset. It was \"" +
                        value + "\".");
  }
  return value;
}

std::filesystem::path dataBaseFolder() {
  // A relative XDG_DATA_HOME is ignored, as desktop environments ignore it.
  if (std::filesystem::path xdg = environment("XDG_DATA_HOME"); xdg.is_absolute()) return xdg;
  if (std::string home = environment("HOME"); !home.empty()) return std::filesystem::path(home) / ".local" / "share";
  return std::filesystem::current_path();
}

std::filesystem::path dataFolderFor(const std::filesystem::path& base, const std::string& instance) {
  return base / (instance.empty() ? std::string("morvanta") : "morvanta-" + instance);
}

std::string machineName() {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return names.nodename;
}

std::string osVersionText() {
  utsname names{};
  if (::uname(&names) != 0) return {};
  return std::string(names.sysname) + " " + names.release + " " + names.version;
}

std::optional<DiskSpace> diskSpaceOf(const std::filesystem::path& folder) {
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
  // f_blocks and f_bavail count in units of f_frsize; f_bsize stands in when that is zero.
  const std::uint64_t unit = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  // Widened before multiplying, so that a narrower block count cannot overflow.
  return DiskSpace{static_cast<std::uint64_t>(volume.f_bavail) * unit,
                   static_cast<std::uint64_t>(volume.f_blocks) * unit};
}

int pinLengthFrom(const Json& settings) {
  std::int64_t length = 4;
  if (settings.is_object()) {
    if (auto it = settings.find("pin_length"); it != settings.end()) {
      if (it->is_number_integer()) {
        length = it->get<std::int64_t>();
      } else if (it->is_number_float()) {
        // Clamped while still a double, since converting one outside the integer's range is
        // undefined. The fraction is then cut: 5.9 becomes 5.
        length = static_cast<std::int64_t>(std::clamp(it->get<double>(), 0.0, 100.0));
      } else if (it->is_string()) {
        length = decimalNumber(trimmedSetting(it->get_ref<const std::string&>())).value_or(4);
      }
    }
  }
  // Brings 3 up to 4 and 9 down to 6. A text such as "5.5" is no whole number and has already
  // become 4.
  return static_cast<int>(std::clamp<std::int64_t>(length, 4, 6));
}

}  // namespace morvanta
