#pragma once

// Golden files beside the tests that check them, in their folder's "golden":
// what a render must give, kept for a person to read. MORVANTA_WRITE_GOLDEN=1
// writes them afresh from the render.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace morvanta::test {

// The caller's file, from the default argument: clang 14 has no
// std::source_location.
inline void expectGolden(const std::string& name, const std::string& actual, const char* caller = __builtin_FILE()) {
  namespace fs = std::filesystem;

  // The build names sources relative to the build folder, two above the test binary.
  fs::path source(caller);
  if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / source;
  const fs::path file = source.parent_path() / "golden" / (name + ".txt");
  if (std::getenv("MORVANTA_WRITE_GOLDEN") != nullptr) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << actual;
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << name;
}

}  // namespace morvanta::test
