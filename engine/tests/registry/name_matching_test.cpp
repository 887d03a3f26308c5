/*
 * Pins down name matching from the bottom up: text is lower-cased and folded to plain a-z words,
 * the words are compared by Jaro-Winkler, and the name score joins the phone and the date of birth
 * in one piece of match evidence. Worked vectors fix the results of the single steps. The
 * lower-casing is also held against the C library's Unicode table, and the remembered scores
 * against the direct function. A change to the folding therefore moves scores further up, and the
 * vectors of both have to be read together.
 */
#include "registry/name_matching.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <set>

#include <gtest/gtest.h>

#include "core/text.h"

namespace morvanta {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  appendUtf8(s, c);
  return s;
}

// Four rules show in the pairs: known accented letters fold to their base letter, apostrophes
// vanish and join their neighbours, doubled letters collapse, and whatever else is no letter
// separates words. A letter outside the fold table separates as well, so the c with cedilla splits
// "fran ois" and does not become a c.
TEST(NormaliseName, Vectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"O'Brien-Ad\u00e9b\u00e1y\u1ecd\u0300", "obrien adebayo"},
      {"Emmanuel", "emanuel"},
      {"Anna-Marie", "ana marie"},
      {"Ann Nwosu", "an nwosu"},
      {"Jo3hn", "jo hn"},
      {"Fran\u00e7ois", "fran ois"},
      {"  Ngozi  Okafor ", "ngozi okafor"},
      {"123", ""},
      {"O\u2019Neil", "oneil"},
      {"\u00c0D\u00c9\u1eccL\u00c1", "adeola"},     // upper-case partners fold too
      {"\u0181ELLO \u0198ANO", "belo kano"},
      {"\u0130BRAH\u0130M", "ibrahim"},             // dotted capital I
      {"\u212aELVIN", "kelvin"},                     // Kelvin sign
      {"Ng\u00a0ozi\u00dfa", "ng ozi a"},           // NBSP and sharp s separate
      {"Se\u0301un", "seun"},                         // decomposed accent
  };
  for (const auto& [input, normal] : cases) EXPECT_EQ(normaliseName(input), normal) << input;
  EXPECT_TRUE(nameTokens("123").empty());
  EXPECT_EQ(nameTokens("Okafor N."), (std::vector<std::string>{"okafor", "n"}));
}

// The lower-casing the normal form relies on must agree with Unicode's own
// wherever the result could be a letter a to z or one of the fold table.
TEST(NormaliseName, LowerCasingAgreesWithTheFullTableWhereItMatters) {
  // The locale is handed to towlower_l explicitly, so the comparison does not depend on the
  // process's global locale and does not change it. Where C.UTF-8 cannot be opened, the ASSERT
  // ends the test here.
  locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(utf8Locale, static_cast<locale_t>(0));
  std::set<char32_t> targets;
  for (char32_t c = 'a'; c <= 'z'; ++c) targets.insert(c);
  // The fold table is found by probing. Small e with acute normalises to the one byte "e" and is
  // its own lower case, so it is a target; its capital also gives "e" but lower-cases to the small
  // letter, so it is not.
  for (char32_t c = 0x80; c < 0x2000; ++c) {
    const std::string n = normaliseName(utf8(c));
    if (n.size() == 1 && lowerCodePoint(c) == c) targets.insert(c);  // a fold-table letter itself
  }
  EXPECT_EQ(targets.size(), 26u + 44u - 6u);  // six capitals of the table fold as themselves and lower-case
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const auto full = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8Locale));
    const char32_t ours = lowerCodePoint(c);
    // Testing both results catches errors in either direction: a code point wrongly lowered into a
    // target, and one that should reach a target and does not. The Kelvin sign, for example, must
    // become k. Differences that touch no target are let through.
    if (targets.contains(full) || targets.contains(ours)) {
      EXPECT_EQ(ours, full) << std::hex << static_cast<unsigned>(c);
    }
  }
  freelocale(utf8Locale);
}

TEST(LowerCase, AgreesWithTheCLocaleOverTheCoveredAlphabets) {
  locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(utf8Locale, static_cast<locale_t>(0));
  // Inside these ranges the agreement must be complete, with no exemption for letters that names
  // do not fold. The last range is short but takes in the Ohm, Kelvin and Angstrom signs, whose
  // lower case lies in another block.
  for (auto [first, last] : {std::pair<char32_t, char32_t>{0, 0x24F}, {0x370, 0x3FF}, {0x400, 0x52F},
                             {0x1E00, 0x1EFF}, {0x2126, 0x212B}}) {
    for (char32_t c = first; c <= last; ++c) {
      EXPECT_EQ(lowerCodePoint(c), static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8Locale)))
          << std::hex << static_cast<unsigned>(c);
    }
  }
  freelocale(utf8Locale);
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceButNotTheByteOrderMark) {
  EXPECT_EQ(trimWhiteSpace("\u00a0\u2003 Ade\t\u3000\u0085"), "Ade");
  EXPECT_EQ(trimWhiteSpace("\ufeffAde"), "\ufeffAde");
  EXPECT_EQ(trimWhiteSpace("\xff Ade \xff"), "\xff Ade \xff");  // malformed bytes are not blank
  EXPECT_TRUE(isBlank("\u202f\u205f\r\n"));
}

// For "martha" and "marhta" six letters match with one transposition: (1 + 1 + 5/6) / 3 = 0.9444.
// The shared prefix "mar" then adds 3 * 0.1 * (1 - 0.9444), giving 0.9611. Two empty texts count
// as equal, while one empty text against a non-empty one scores 0.
TEST(Jaro, Vectors) {
  EXPECT_DOUBLE_EQ(jaro("", ""), 1);
  EXPECT_DOUBLE_EQ(jaro("abc", ""), 0);
  EXPECT_DOUBLE_EQ(jaroWinkler("okafor", "okafor"), 1);
  EXPECT_NEAR(jaro("martha", "marhta"), 0.9444, 5e-5);
  EXPECT_NEAR(jaroWinkler("martha", "marhta"), 0.9611, 5e-5);
  EXPECT_NEAR(jaroWinkler("dixon", "dicksonx"), 0.8133, 5e-5);
  EXPECT_DOUBLE_EQ(jaro("ab", "xy"), 0);
  // Longer than the marks kept on the stack.
  EXPECT_DOUBLE_EQ(jaro(std::string(70, 'a'), std::string(70, 'a') + "b"), (1 + 70.0 / 71 + 1) / 3);
  // Code units: one astral character is two units, each matching itself.
  EXPECT_DOUBLE_EQ(jaro("\U0001F600", "\U0001F600a"), (2.0 / 2 + 2.0 / 3 + 1) / 3);
}

TEST(NameSimilarity, Vectors) {
  struct Case {
    const char *surnameA, *otherA, *surnameB, *otherB;
    double score;
  };
  // An initial counts as nearly the whole name, and the fields may be swapped without loss. A side
  // that normalises to no words, such as "123", scores 0 against a real name.
  const std::vector<Case> cases = {
      {"Okafor", "N", "Okafor", "Ngozi", 0.975},
      {"Ngozi", "Okafor", "Okafor", "Ngozi", 1},     // names in the wrong fields of the held record
      {"Musa", "Ibrahim", "Mussa", "Ibrahim", 1},    // doubled letter collapses
      {"Musa", "Aisha", "Musa", "Amina", 0.94},
      {"Okafor", "", "123", "", 0},
      {"", "", "Okafor", "Ngozi", 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(nameSimilarity(c.surnameA, c.otherA, c.surnameB, c.otherB), c.score, 5e-5)
        << c.surnameA << " " << c.otherA << " / " << c.surnameB << " " << c.otherB;
  }
}

// The remembered scores are nameSimilarity's to the last bit, whichever
// pairs came before: every name against every other, twice over.
TEST(NameScores, SameAsNameSimilarity) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"Okafor", "N"},         {"Okafor", "Ngozi"},    {"Ngozi", "Okafor"},  {"Mussa", "Ibrahim"},
      {"Musa", "Aisha Amina"}, {"Okafor", ""},         {"123", ""},          {"", ""},
      {"", "Ngozi"},           {"Adébáyọ̀", "Ọlá"},    {"Van der Berg", "A"}, {"O'Neil", "Chidi-Emeka"},
      {"A", "B C"},            {"Okafar", "Tunde"},
  };
  // One object serves both rounds, so the second asks again for the 196 pairs the first has
  // already scored. A score remembered under the wrong pair would show there. Equality is exact
  // because a last-bit difference could put a pair on the other side of a threshold.
  NameScores scores;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [surnameA, otherA] : names) {
      for (const auto& [surnameB, otherB] : names) {
        EXPECT_EQ(scores(scores.name(surnameA, otherA), scores.name(surnameB, otherB)),
                  nameSimilarity(surnameA, otherA, surnameB, otherB))
            << surnameA << " " << otherA << " / " << surnameB << " " << otherB;
      }
    }
  }
  // Two texts that run together alike are two names.
  EXPECT_NE(scores.name("Ade", "bayo"), scores.name("Adeb", "ayo"));
}

TEST(DatesWithinADay, Cases) {
  using O = std::optional<std::string>;
  EXPECT_TRUE(datesWithinADay(O("2020-01-01"), O("2020-01-02")));
  EXPECT_TRUE(datesWithinADay(O("2020-01-02"), O("2020-01-01")));
  EXPECT_TRUE(datesWithinADay(O("2020-01-01"), O("2020-01-01T12:00:00")));
  EXPECT_FALSE(datesWithinADay(O("2020-01-01"), O("2020-01-03")));
  EXPECT_FALSE(datesWithinADay(std::nullopt, O("2020-01-01")));
  EXPECT_FALSE(datesWithinADay(O("2020-01-01"), std::nullopt));
  // Read month first, the left date would be 2 January and match. The false result shows that the
  // slashed form is not read at all, and an unreadable date counts like a missing one.
  EXPECT_FALSE(datesWithinADay(O("01/02/2020"), O("2020-01-02")));
}

TEST(MatchEvidence, JsonAndPhones) {
  const MatchEvidence same = matchEvidence({"Okafor", "Ngozi", "+2348031234567", "1990-01-05"},
                                           {"Okafor", "Ngozi", "+2348031234567", std::nullopt, "1990-01-05"});
  EXPECT_EQ(same.toJson().dump(), R"({"name_score":100,"phone_match":true,"dob_match":true})");
  // The phone equals just the held record's alternate number, and that is enough for a match. The
  // query has no date of birth, so the date cannot match.
  const MatchEvidence alternate =
      matchEvidence({"Okafor", "N", "+2348037654321", std::nullopt}, {"Okafor", "Ngozi", "", "+2348037654321", "1990-01-05"});
  EXPECT_TRUE(alternate.phoneMatch);
  EXPECT_FALSE(alternate.dobMatch);
  EXPECT_EQ(alternate.toJson()["name_score"], 98);  // 97.5 rounds away from zero
  // Two empty phones are no match; otherwise records without a number would all support one
  // another as duplicates.
  EXPECT_FALSE(matchEvidence({"A", "B", "", std::nullopt}, {"A", "B", "", std::string(""), std::nullopt}).phoneMatch);
  // The JSON score is a whole percentage held within 0 to 100: 0.004 is 0.4 percent and rounds to
  // 0, 1.2 is cut to 100, and -0.3 is raised to 0.
  EXPECT_EQ((MatchEvidence{0.004, false, false}).toJson()["name_score"], 0);
  EXPECT_EQ((MatchEvidence{1.2, false, false}).toJson()["name_score"], 100);
  EXPECT_EQ((MatchEvidence{-0.3, false, false}).toJson()["name_score"], 0);
}

}  // namespace
}  // namespace morvanta
