#pragma once

// The one normal form of personal names, and how alike two patient records
// are by name, phone and date of birth. Every writer and reader of the
// patients' search keys goes through normaliseName.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.h"

namespace morvanta::inline registry {

// Letters a to z with single blanks between words; the empty text for a text
// without letters.
std::string normaliseName(std::string_view text);
std::vector<std::string> nameTokens(std::string_view text);

// Over UTF-16 code units.
double jaro(std::string_view a, std::string_view b);
double jaroWinkler(std::string_view a, std::string_view b);

// Record A is the one being checked, record B the one held.
double nameSimilarity(std::string_view surnameA, std::string_view otherNamesA, std::string_view surnameB,
                      std::string_view otherNamesB);

// At most one whole day apart; false when the first is absent or either
// does not read as an ISO-8601 date or date-time.
bool datesWithinADay(const std::optional<std::string>& a, const std::optional<std::string>& b);
// The same test in two steps, for one date compared with many: each date is
// read once (none when absent or unreadable), then compared.
std::optional<Instant> readMatchDate(const std::optional<std::string>& text);
bool matchDatesWithinADay(const std::optional<Instant>& a, const std::optional<Instant>& b);

// nameSimilarity for a caller that scores the same names many times over,
// such as the check of a whole register: each name is read into its words
// once, each pair of words scored once, and each pair of names remembered,
// the pairs held to a bounded number. The scores are nameSimilarity's own.
class NameScores {
 public:
  using Name = std::uint32_t;
  // The name's number, the same for the same two texts.
  Name name(std::string_view surname, std::string_view otherNames);
  // nameSimilarity of record A's name and record B's.
  double operator()(Name a, Name b);

 private:
  using Text = std::uint32_t;
  struct Words {
    std::optional<Text> surnameKey;  // none when the surname has no letters
    std::vector<Text> words;
  };
  Text text(std::string word);
  double wordPair(Text x, Text y);
  double oneWay(const std::vector<Text>& xs, const std::vector<Text>& ys);

  std::unordered_map<std::string, Name> names_;
  std::vector<Words> words_;
  std::unordered_map<std::string, Text> texts_;
  std::vector<std::string> textOf_;
  std::unordered_map<std::uint64_t, double> wordPairs_;
  std::unordered_map<std::uint64_t, double> namePairs_;
  std::string key_;
};

struct MatchEvidence {
  double nameScore = 0;
  bool phoneMatch = false;
  bool dobMatch = false;

  Json toJson() const;
};

struct MatchRecordA {
  std::string surname;
  std::string otherNames;
  std::optional<std::string> phone;
  std::optional<std::string> dateOfBirth;
};

struct MatchRecordB {
  std::string surname;
  std::string otherNames;
  std::string phone;
  std::optional<std::string> phoneAlternate;
  std::optional<std::string> dateOfBirth;
};

MatchEvidence matchEvidence(const MatchRecordA& a, const MatchRecordB& b);
// The same with a's date of birth already read (readMatchDate), for one
// record weighed against many.
MatchEvidence matchEvidence(const MatchRecordA& a, const std::optional<Instant>& aBorn, const MatchRecordB& b);

}  // namespace morvanta::registry
