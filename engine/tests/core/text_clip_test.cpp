#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace morvanta {
namespace {

// A field limit counts UTF-16 units, as the forms that type the text do: an
// emoji takes two and is kept whole or not at all.
TEST(TextClip, ClipsInUtf16UnitsNeverHalfAPair) {
  struct Case {
    std::string text;
    std::size_t most;
    std::string clipped;
  };
  for (const Case& c : std::vector<Case>{{"abc", 5, "abc"},
                                         {"abc", 2, "ab"},
                                         {"a\xF0\x9F\x98\x80" "b", 2, "a"},
                                         {"a\xF0\x9F\x98\x80" "b", 3, "a\xF0\x9F\x98\x80"},
                                         {"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9"},
                                         {"abc", 0, ""},
                                         {"", 3, ""}}) {
    EXPECT_EQ(clipUtf16Units(c.text, c.most), c.clipped) << c.text << " " << c.most;
  }
  EXPECT_EQ(clipTrimmedOrNone(std::nullopt, 5), std::nullopt);
  EXPECT_EQ(clipTrimmedOrNone(std::string(" \t"), 5), std::nullopt);
  EXPECT_EQ(clipTrimmedOrNone(std::string(" kept "), 3), "kep");
}

}  // namespace
}  // namespace morvanta
