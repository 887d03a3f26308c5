#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta::runner {

// The instance name as the app reads it: blanks trimmed, ASCII lower-cased, so
// that "Ward2" and " ward2" guard one database.
std::string normaliseInstance(std::string_view raw);

// "-" and the normalised name when it is 1 to 63 characters long, else empty.
std::string instanceSuffix(std::optional<std::string_view> raw);

// The suffix made safe for a file name: bytes other than a-z, 0-9 and "-" are
// written as "%" and two hex digits, so no name can leave the folder.
std::string fileSafe(std::string_view suffix);

// Where one instance's lock file and raise socket live.
struct InstancePaths {
  std::filesystem::path lockFile;
  std::filesystem::path socket;
};
InstancePaths instancePaths(const std::filesystem::path& folder, std::string_view suffix);

// $XDG_RUNTIME_DIR when it names a folder, else the base of the data folders
// ($XDG_DATA_HOME, default ~/.local/share).
std::filesystem::path runtimeFolder();

// The window's rectangle at a screen's DPI (96 at 100 %), each value scaled
// by DPI / 96 and truncated toward zero.
struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowGeometry&) const = default;
};
WindowGeometry scaledGeometry(WindowGeometry logical, double dpi);

// The arguments after the program path; one that is not valid UTF-8 becomes
// an empty text in its place.
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);
bool isValidUtf8(std::string_view text);

}  // namespace morvanta::runner
