/*
 * Checks that clipTrimmedOrNone trims a text, cuts it to a number of code points and answers
 * nullopt when nothing is left.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

namespace morvanta {
namespace {

// A stored text's limit counts code points, whatever the area: an emoji
// takes one, and no sequence is cut inside.
TEST(TextClip, ClipsTheTrimmedTextInCodePoints) {
  struct Case {
    std::string text;
    std::size_t most;
    std::string clipped;
  };
  // " kept " cut to 3 gives "kep", so trimming comes before counting; the other order would leave
  // "ke". A combining mark counts as a code point of its own. Literals are split before "b"
  // because a hex escape swallows each hex digit that follows it.
  for (const Case& c : std::vector<Case>{{"abc", 5, "abc"},
                                         {"abc", 2, "ab"},
                                         {"a\xF0\x9F\x98\x80" "b", 1, "a"},
                                         {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"},
                                         {"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9"},
                                         {" Ọ̀yọ́ town ", 3, "Ọ̀y"},
                                         {"  \u1ECC\u0300\u1E63un state ", 2, "\u1ECC\u0300"},
                                         {"  naïve  ", 10, "naïve"},
                                         {" kept ", 3, "kep"}}) {
    EXPECT_EQ(clipTrimmedOrNone(c.text, c.most), c.clipped) << c.text << " " << c.most;
  }
  // An absent text and a blank one give the same answer, and the no-break space U+00A0 counts as
  // blank.
  for (const std::optional<std::string>& blank :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t"),
        std::optional<std::string>("  \u00A0"), std::optional<std::string>(" \n ")}) {
    EXPECT_EQ(clipTrimmedOrNone(blank, 5), std::nullopt);
  }
}

}  // namespace
}  // namespace morvanta
