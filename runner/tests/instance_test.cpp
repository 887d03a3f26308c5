/*
 * Checks the pure functions that turn an instance name, a screen density and the command line into
 * what the runner uses. The name tests follow a raw name through instanceSuffix into
 * instancePaths, since two starts count as one instance only when both steps give the same lock
 * and socket. The others compare scaled geometry and filtered arguments with fixed results. No
 * files or windows are needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "instance.h"

namespace morvanta::runner {
namespace {

TEST(InstanceName, SuffixIsTheNormalisedNameWithinSixtyThreeCharacters) {
  struct Case {
    std::optional<std::string> raw;
    std::string suffix;
  };
  // A name that is too long is dropped, not cut: 64 letters give the same empty suffix as no name
  // at all. Spaces go before the count, so 63 letters with spaces around them still pass.
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"   ", ""},
      {"Ward2", "-ward2"},
      {" ward2\t", "-ward2"},
      {"WARD-2", "-ward-2"},
      {std::string(63, 'a'), "-" + std::string(63, 'a')},
      {std::string(64, 'a'), ""},
      {"  " + std::string(63, 'B') + " ", "-" + std::string(63, 'b')},
      // Characters, not bytes: 63 two-byte letters still fit.
      {[] {
         std::string s;
         for (int i = 0; i < 63; ++i) s += "\xC3\xA9";
         return s;
       }(),
       "-" + [] {
         std::string s;
         for (int i = 0; i < 63; ++i) s += "\xC3\xA9";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    // The view points into c.raw, which outlives the call.
    auto raw = c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt;
    EXPECT_EQ(instanceSuffix(raw), c.suffix) << (c.raw ? *c.raw : "<unset>");
  }
}

TEST(InstanceName, OneNormalisedNameGivesOneLockAndSocket) {
  auto a = instancePaths("/run/user/7", instanceSuffix("Ward2"));
  auto b = instancePaths("/run/user/7", instanceSuffix(" ward2 "));
  EXPECT_EQ(a.lockFile, b.lockFile);
  EXPECT_EQ(a.socket, b.socket);
  EXPECT_EQ(a.lockFile, "/run/user/7/morvanta-app-ward2.lock");
  EXPECT_EQ(a.socket, "/run/user/7/morvanta-app-ward2.sock");
  // An empty suffix gives the plain file name, without a trailing hyphen.
  EXPECT_EQ(instancePaths("/r", "").lockFile, "/r/morvanta-app.lock");
  EXPECT_NE(instancePaths("/r", instanceSuffix("ward3")).lockFile, a.lockFile);
}

TEST(InstanceName, NamesThatCouldLeaveTheFolderAreEncoded) {
  // Dots and slashes become percent codes, while the leading hyphen stays.
  EXPECT_EQ(fileSafe("-../etc"), "-%2e%2e%2fetc");
  EXPECT_EQ(fileSafe("-a b"), "-a%20b");
  auto paths = instancePaths("/r", instanceSuffix("../../x"));
  EXPECT_EQ(paths.lockFile.parent_path(), "/r");
}

TEST(WindowScale, TruncatesTowardZero) {
  struct Case {
    double dpi;
    WindowGeometry expected;
  };
  // The factor is dpi / 96. At 120 dpi it is 1.25, so 10 becomes 12.5 and is cut to 12, where
  // rounding would give 13. At 72 dpi, 7.5 becomes 7.
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},
      {120, {12, 12, 1600, 900}},
      {144, {15, 15, 1920, 1080}},
      {168, {17, 17, 2240, 1260}},
      {72, {7, 7, 960, 540}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaledGeometry({10, 10, 1280, 720}, c.dpi), c.expected) << c.dpi;
  }
}

TEST(CommandLine, ArgumentsAfterTheProgramPathWithInvalidTextEmptied) {
  const char* argv[] = {"/usr/bin/morvanta_app", "one", "two three", "\xC3\xA9t\xC3\xA9", "bad\xFF", "\xED\xA0\x80", ""};
  // The count of 7 includes the program path, which leaves six arguments. Invalid text keeps its
  // place as an empty string, so later arguments do not shift.
  auto args = commandLineArguments(7, argv);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "one");
  EXPECT_EQ(args[1], "two three");
  EXPECT_EQ(args[2], "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(args[3], "");  // not UTF-8
  EXPECT_EQ(args[4], "");  // a lone surrogate
  EXPECT_EQ(args[5], "");
  EXPECT_TRUE(commandLineArguments(1, argv).empty());
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));  // overlong
  EXPECT_FALSE(isValidUtf8("\xE2\x82"));  // cut short
  EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace morvanta::runner
