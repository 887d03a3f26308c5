#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/build_paths.h"

namespace morvanta {
namespace {

// A colour written out as a value: "#RRGGBB" in a sheet, QColor(r, g, b) or
// QColor("#..."), an ARGB literal, or an rgba() of numbers.
const std::regex& colourValue() {
  static const std::regex pattern(
      R"re(#[0-9A-Fa-f]{6}\b|QColor\(\s*("|\d)|\b0x[0-9A-Fa-f]{2}[0-9A-Fa-f]{6}\b(?!u\s*\|)|rgba?\(\s*\d)re");
  return pattern;
}

TEST(ThemeColours, TheAppWritesNoColourOutsideTheTheme) {
  const std::filesystem::path app = std::filesystem::path(test::sourceDir()) / "app";
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app)) {
    const std::filesystem::path& path = entry.path();
    const std::string relative = std::filesystem::relative(path, app).generic_string();
    if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
    // The theme names the colours; the tests check what was drawn with them.
    if (relative.starts_with("theming/") || relative.starts_with("tests/")) continue;
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (std::regex_search(line, colourValue())) found.push_back(relative + ":" + std::to_string(number) + ": " + line);
    }
  }
  std::ostringstream listed;
  for (const std::string& f : found) listed << f << '\n';
  EXPECT_TRUE(found.empty()) << "colours written outside app/theming/colours.h:\n" << listed.str();
}

}  // namespace
}  // namespace morvanta
