/*
 * Checks the demo diagnosis catalogue and the list of notifiable conditions as plain data, with no
 * service started. The tests walk demoIcd10Codes() directly or through byCode(), and hold it
 * against tables written out here. chapterOf() works out a chapter from the code alone, so the
 * chapter stored with an entry is compared with an independent answer. Search checks pass the
 * stored text through normaliseSearch() and the query through searchWords(), so a change to either
 * function can fail them as readily as an edit to the data.
 */
#include "demo_icd10.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "control_plane/control_plane.h"

namespace morvanta::devcloud {
namespace {

std::map<std::string, const DemoIcd10Code*> byCode() {
  std::map<std::string, const DemoIcd10Code*> out;
  // The map holds pointers into the list, not copies, so the list must outlive it. emplace keeps
  // the first entry when a code is repeated; the repeat itself is reported by the uniqueness test
  // below.
  for (const auto& c : demoIcd10Codes()) out.emplace(c.code, &c);
  return out;
}

// The chapter a category falls in, from the classification's block ranges.
std::string chapterOf(const std::string& category) {
  struct Range {
    const char* first;
    const char* last;
    const char* chapter;
  };
  static const Range ranges[] = {
      {"A00", "B99", "I"},     {"C00", "D48", "II"},   {"D50", "D89", "III"},  {"E00", "E90", "IV"},
      {"F00", "F99", "V"},     {"G00", "G99", "VI"},   {"H00", "H59", "VII"},  {"H60", "H95", "VIII"},
      {"I00", "I99", "IX"},    {"J00", "J99", "X"},    {"K00", "K93", "XI"},   {"L00", "L99", "XII"},
      {"M00", "M99", "XIII"},  {"N00", "N99", "XIV"},  {"O00", "O99", "XV"},   {"P00", "P96", "XVI"},
      {"Q00", "Q99", "XVII"},  {"R00", "R99", "XVIII"}, {"S00", "T98", "XIX"}, {"V01", "Y98", "XX"},
      {"Z00", "Z99", "XXI"},   {"U00", "U99", "XXII"},
  };
  // Plain string order is enough because a category is one letter and two digits: "B54" lies
  // between "A00" and "B99", giving "I". Both ends are inclusive, so "H59" is VII and "H60" is
  // VIII. A category in a gap, such as "D49", matches no range and gives the empty string.
  for (const auto& r : ranges) {
    if (category >= r.first && category <= r.last) return r.chapter;
  }
  return "";
}

std::string searchTextOf(const DemoIcd10Code& c) {
  std::string text = c.term;
  // The space keeps the last word of one phrase from running into the first word of the next.
  for (const auto& s : c.synonyms) text += " " + s;
  return normaliseSearch(text);
}

TEST(DemoIcd10, EveryCodeIsWellFormedUniqueAndInItsChapter) {
  const std::regex shape("[A-Z][0-9]{2}(\\.[0-9])?");
  std::set<std::string> seen;
  for (const auto& c : demoIcd10Codes()) {
    SCOPED_TRACE(c.code);
    // regex_match must cover the whole string, so "B50" and "B50.0" pass while "B50.01" fails.
    EXPECT_TRUE(std::regex_match(c.code, shape));
    EXPECT_TRUE(seen.insert(c.code).second) << "listed twice";
    EXPECT_EQ(c.chapter, chapterOf(c.code.substr(0, 3)));
    // The emptiness test comes first because front() and back() are undefined on an empty string.
    EXPECT_TRUE(!c.term.empty() && c.term.front() != ' ' && c.term.back() != ' ') << "'" << c.term << "'";
    for (const auto& s : c.synonyms) {
      EXPECT_FALSE(normaliseSearch(s).empty()) << "'" << s << "' finds nothing";
      EXPECT_TRUE(!s.empty() && s.front() != ' ' && s.back() != ' ') << "'" << s << "'";
    }
  }
  EXPECT_GE(demoIcd10Codes().size(), 400u);
}

TEST(DemoIcd10, TheCodesADayNeedsAreFoundByTheWordsTypedForThem) {
  const auto codes = byCode();
  // code, a query the search must match it by ("" when only its presence matters)
  const std::pair<const char*, const char*> needed[] = {
      {"B50.0", "falciparum"}, {"B50.9", "falciparum"}, {"B50.9", "malaria"},  {"A01.0", "typhoid"},
      {"B05.9", "measles"},    {"A39", "meningococcal"}, {"A39.0", "meningitis"}, {"A82", "rabies"},
      {"A96.2", "lassa"},      {"K35", "appendicitis"}, {"K35.8", "appendicitis"}, {"I10", "BP"},
      {"E11.9", "sugar"},      {"E11.9", "diabetes"},  {"V89.2", "RTA"},        {"D57.0", "sickle cell"},
      {"O72.1", "PPH"},        {"O15.0", "eclampsia"}, {"P21.9", "asphyxia"},   {"P36.9", "neonatal sepsis"},
      {"J45.9", "asthma"},     {"J44.9", "COPD"},      {"I50.9", "heart failure"}, {"I64", "stroke"},
      {"N18.9", "CKD"},        {"A15.0", "TB"},        {"B24", "HIV"},          {"K27", "ulcer"},
      {"K40.9", "hernia"},     {"D64.9", "anaemia"},   {"R50.9", "fever"},      {"T63.0", "snake bite"},
      {"A16", ""},  {"A17", ""},  {"A18", ""},  {"A19", ""},  {"B20", ""},  {"B21", ""},  {"B22", ""},
      {"B23", ""},  {"E10", ""},  {"E12", ""},  {"E13", ""},  {"E14", ""},  {"O00", ""},  {"O99", ""},
      {"P00", ""},  {"P96", ""},  {"R00", ""},  {"R99", ""},  {"S00", ""},  {"S99", ""},  {"T00", ""},
      {"T98", ""},  {"A00", ""},  {"B99", ""},
  };
  for (const auto& [code, query] : needed) {
    SCOPED_TRACE(code);
    const auto it = codes.find(code);
    // The iterator is dereferenced next, so a missing code has to end the test here instead of
    // merely being recorded.
    ASSERT_NE(it, codes.end()) << "missing";
    const std::string text = searchTextOf(*it->second);
    // Words are looked for one at a time as substrings, so their order in the term or synonyms
    // does not matter, but one absent word fails the query.
    for (const auto& word : searchWords(query)) EXPECT_NE(text.find(word), std::string::npos) << query;
  }
  // The codes the facility has used from the start keep their terms.
  const std::tuple<const char*, const char*, const char*> kept[] = {
      {"B54", "Unspecified malaria", "I"},
      {"A00.9", "Cholera, unspecified", "I"},
      {"J06.9", "Acute upper respiratory infection, unspecified", "X"},
      {"I10", "Essential (primary) hypertension", "IX"},
  };
  for (const auto& [code, term, chapter] : kept) {
    ASSERT_TRUE(codes.contains(code)) << code;
    EXPECT_EQ(codes.at(code)->term, term);
    EXPECT_EQ(codes.at(code)->chapter, chapter);
  }
}

TEST(DemoIcd10, NotifiableConditionsCountOnlyListedCodes) {
  const auto codes = byCode();
  const std::regex shape("[A-Z][A-Z0-9_]*");
  std::map<std::string, std::string> reporting;
  for (const auto& n : demoNotifiableConditions()) {
    SCOPED_TRACE(n.code);
    EXPECT_TRUE(std::regex_match(n.code, shape));
    EXPECT_TRUE(reporting.emplace(n.code, n.reporting).second) << "listed twice";
    EXPECT_FALSE(n.name.empty());
    EXPECT_TRUE(n.reporting == "immediate" || n.reporting == "weekly") << n.reporting;
    EXPECT_FALSE(n.icd10Codes.empty());
    // The lookup is by exact code: listing "A39" for a condition needs an entry "A39", and an
    // entry "A39.0" would not satisfy it.
    for (const auto& c : n.icd10Codes) EXPECT_TRUE(codes.contains(c)) << c << " is not in the catalogue";
  }
  const std::pair<const char*, const char*> expected[] = {
      {"CHOLERA", "immediate"}, {"LASSA", "immediate"}, {"MEASLES", "immediate"}, {"YELLOW_FEVER", "immediate"},
      {"CSM", "immediate"},     {"AFP", "immediate"},   {"MALARIA", "weekly"},    {"TB", "weekly"},
  };
  for (const auto& [code, how] : expected) {
    ASSERT_TRUE(reporting.contains(code)) << code;
    EXPECT_EQ(reporting.at(code), how) << code;
  }
}

}  // namespace
}  // namespace morvanta::devcloud
