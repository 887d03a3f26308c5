#include "machine/fingerprint_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace morvanta {
namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// The file's text without surrounding blanks; empty when it cannot be read.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return trimmed(line);
}

// udev keeps the properties of every block device as "E:NAME=value" lines.
std::string diskSerial(const fs::path& root) {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return {};
  std::ostringstream device;
  device << 'b' << major(st.st_dev) << ':' << minor(st.st_dev);
  std::ifstream in(root / "run/udev/data" / device.str());
  std::string line, serial;
  while (std::getline(in, line)) {
    if (line.starts_with("E:ID_SERIAL_SHORT=")) return trimmed(line.substr(18));
    if (line.starts_with("E:ID_SERIAL=")) serial = trimmed(line.substr(12));
  }
  return serial;
}

// Only interfaces backed by a device: bridges, tunnels and container links
// come and go, and would change the fingerprint.
std::string macAddress(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> interfaces;
  for (fs::directory_iterator it(root / "sys/class/net", ec), end; !ec && it != end; it.increment(ec)) {
    interfaces.push_back(it->path());
  }
  std::sort(interfaces.begin(), interfaces.end());
  for (const fs::path& interface : interfaces) {
    if (!fs::exists(interface / "device", ec)) continue;
    std::string address = firstLine(interface / "address");
    if (!address.empty() && address != "00:00:00:00:00:00") return address;
  }
  return {};
}

}  // namespace

HardwareFingerprint readHardwareFingerprint(const fs::path& root) {
  return HardwareFingerprint{firstLine(root / "etc/machine-id"), diskSerial(root), macAddress(root)};
}

}  // namespace morvanta
