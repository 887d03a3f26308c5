/*
 * Reduces personal names to a comparable form and scores how alike two of them are, from 0 to 1. A
 * name passes through normaliseName into words, pairs of words are scored by Jaro-Winkler, and
 * nameSimilarity blends a surname score with a score over all the words. matchEvidence sets phone
 * and date of birth beside that score. NameScores repeats the arithmetic over numbered names and
 * words with caches, so a change to the weights or the formula must be made in both places.
 */
#include "registry/name_matching.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "clock/clock.h"
#include "core/errors.h"
#include "core/text.h"

namespace morvanta::inline registry {
namespace {

// Letters that fold to a to z; any other letter separates words.
struct Fold {
  char32_t from;
  char to;
};
// Some capitals are listed beside their small letters, such as 0x0186 and 0x0254, so these fold
// whether or not lower-casing has changed them.
constexpr Fold kFolds[] = {
    {0x00E0, 'a'}, {0x00E1, 'a'}, {0x00E2, 'a'}, {0x00E4, 'a'}, {0x0101, 'a'},
    {0x00E8, 'e'}, {0x00E9, 'e'}, {0x00EA, 'e'}, {0x00EB, 'e'}, {0x1EB9, 'e'}, {0x1EBB, 'e'}, {0x0190, 'e'}, {0x025B, 'e'},
    {0x00EC, 'i'}, {0x00ED, 'i'}, {0x00EE, 'i'}, {0x00EF, 'i'}, {0x1ECB, 'i'},
    {0x00F2, 'o'}, {0x00F3, 'o'}, {0x00F4, 'o'}, {0x00F6, 'o'}, {0x1ECD, 'o'}, {0x1ECF, 'o'}, {0x0186, 'o'}, {0x0254, 'o'},
    {0x00F9, 'u'}, {0x00FA, 'u'}, {0x00FB, 'u'}, {0x00FC, 'u'}, {0x1EE5, 'u'},
    {0x1E63, 's'}, {0x0161, 's'},
    {0x0144, 'n'}, {0x01F9, 'n'}, {0x00F1, 'n'},
    {0x0181, 'b'}, {0x0253, 'b'},
    {0x018A, 'd'}, {0x0257, 'd'},
    {0x0198, 'k'}, {0x0199, 'k'},
    {0x01B3, 'y'}, {0x01B4, 'y'},
};

// Expects a lower-cased code point. The result 0 stands for anything that is no letter here,
// digits and hyphens included.
char letterOf(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c);
  for (const Fold& f : kFolds) {
    if (f.from == c) return f.to;
  }
  return 0;
}

// An initial agrees with any word that begins with it: "a" scores 0.9 against "ada" and 0 against
// "bola". Neither word may be empty, since front() needs a character.
double wordPairScore(std::string_view x, std::string_view y) {
  if (x.size() == 1 || y.size() == 1) return x.front() == y.front() ? 0.9 : 0.0;
  return jaroWinkler(x, y);
}

// The mean, over xs, of each word's best score in ys; two words of xs may share one best match.
// The caller must rule out an empty xs, which would divide by zero.
double oneWay(const std::vector<std::string>& xs, const std::vector<std::string>& ys) {
  double sum = 0;
  for (const std::string& x : xs) {
    double best = 0;
    for (const std::string& y : ys) best = std::max(best, wordPairScore(x, y));
    sum += best;
  }
  return sum / static_cast<double>(xs.size());
}

// The shorter list weighs more, so an extra name on one side costs little: {ada} against {ada,
// obi} gives 0.7 * 1 + 0.3 * 0.5 = 0.85.
double setScore(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const bool aShorter = a.size() <= b.size();
  const auto& p = aShorter ? a : b;
  const auto& q = aShorter ? b : a;
  return 0.7 * oneWay(p, q) + 0.3 * oneWay(q, p);
}

std::vector<std::string> wordsOf(std::string_view surname, std::string_view otherNames) {
  std::vector<std::string> words = nameTokens(surname);
  for (std::string& w : nameTokens(otherNames)) words.push_back(std::move(w));
  return words;
}

// An unreadable date counts as an absent one, so a badly written record can still be compared by
// name and phone.
std::optional<Instant> readInstant(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    return parseTime(*text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

// Folds each letter to a to z and writes a doubled letter once: "Anne O'Brien" becomes "ane
// obrien".
std::string normaliseName(std::string_view text) {
  std::string out;
  bool pendingSeparator = false;
  char last = 0;
  forEachCodePoint(text, [&](char32_t read, std::string_view) {
    const char32_t c = lowerCodePoint(read);
    // Combining marks and apostrophes vanish without starting a new word. This test must come
    // before letterOf, whose 0 for them would split the word.
    if ((c >= 0x300 && c <= 0x36F) || c == U'\'' || c == U'\u2019') return;
    const char letter = letterOf(c);
    if (letter == 0) {
      pendingSeparator = true;
      return;
    }
    // The blank waits for the next letter, so separators at either end or in a row leave no stray
    // blanks.
    if (pendingSeparator && !out.empty()) {
      out += ' ';
      // Without this, a word that begins with the letter the last one ended on would lose it: "ada
      // abe" would come out as "ada be".
      last = 0;
    }
    if (letter != last) out += letter;
    pendingSeparator = false;
    last = letter;
  });
  return out;
}

std::vector<std::string> nameTokens(std::string_view text) {
  std::vector<std::string> words;
  const std::string normal = normaliseName(text);
  std::size_t start = 0;
  while (start < normal.size()) {
    std::size_t end = normal.find(' ', start);
    if (end == std::string::npos) end = normal.size();
    if (end > start) words.push_back(normal.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

namespace {

bool allAscii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
  // cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Over UTF-16 code units; ASCII texts are their own code units, so the
// normalised names (a to z and blanks) are scored without a copy.
template <class Unit>
double jaroOfUnits(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
  if (a.empty() && b.empty()) return 1;
  if (a.empty() || b.empty()) return 0;
  // Needed for more than speed: two texts of one unit give a window of -1, in which even equal
  // units would find no match.
  if (a == b) return 1;
  const std::ptrdiff_t la = static_cast<std::ptrdiff_t>(a.size()), lb = static_cast<std::ptrdiff_t>(b.size());
  // How far apart equal units may stand and still match: 2 places for two texts of 6 units.
  // Signed, because it can be -1 and is subtracted from i.
  const std::ptrdiff_t window = std::max(la, lb) / 2 - 1;
  // Which units of a, then of b, are matched: on the stack for names.
  constexpr std::size_t kOnStack = 128;
  bool onStack[kOnStack];
  std::unique_ptr<bool[]> onHeap;
  // One buffer serves both texts: the first a.size() marks are a's, the rest b's.
  const std::size_t marks = a.size() + b.size();
  bool* matchedA = onStack;
  if (marks > kOnStack) onHeap = std::make_unique<bool[]>(marks), matchedA = onHeap.get();
  std::fill_n(matchedA, marks, false);
  bool* matchedB = matchedA + a.size();
  std::ptrdiff_t matches = 0;
  for (std::ptrdiff_t i = 0; i < la; ++i) {
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, i - window), to = std::min(lb, i + window + 1);
    for (std::ptrdiff_t j = from; j < to; ++j) {
      // Each unit of b is used once, so a repeated letter in a needs its own partner.
      if (matchedB[j] || a[i] != b[j]) continue;
      matchedA[i] = matchedB[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0;
  // Walks the matched units of both texts in order and counts the places where they differ. Both
  // sides hold the same number of marks, so k stays within b.
  std::ptrdiff_t transpositions = 0, k = 0;
  for (std::ptrdiff_t i = 0; i < la; ++i) {
    if (!matchedA[i]) continue;
    while (!matchedB[k]) ++k;
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  const double m = static_cast<double>(matches);
  // Half the differing places count as transpositions. "martha" and "marhta" have 6 matches and 2
  // such places: (1 + 1 + 5/6) / 3, about 0.944.
  return (m / la + m / lb + (m - transpositions / 2.0) / m) / 3.0;
}

template <class Unit>
double jaroWinklerOfUnits(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b) {
  const double j = jaroOfUnits(a, b);
  std::size_t prefix = 0;
  const std::size_t limit = std::min<std::size_t>({4, a.size(), b.size()});
  while (prefix < limit && a[prefix] == b[prefix]) ++prefix;
  // Up to four shared leading units each close a tenth of the gap to 1, so the score cannot pass
  // 1: "martha" and "marhta" share three and rise from 0.944 to about 0.961.
  return j + static_cast<double>(prefix) * 0.1 * (1 - j);
}

}  // namespace

double jaro(std::string_view textA, std::string_view textB) {
  if (allAscii(textA) && allAscii(textB)) return jaroOfUnits(textA, textB);
  // Scored as bytes, one accented letter would count as several units.
  const std::u16string a = toUtf16(textA), b = toUtf16(textB);
  return jaroOfUnits(std::u16string_view(a), std::u16string_view(b));
}

double jaroWinkler(std::string_view textA, std::string_view textB) {
  if (allAscii(textA) && allAscii(textB)) return jaroWinklerOfUnits(textA, textB);
  const std::u16string a = toUtf16(textA), b = toUtf16(textB);
  return jaroWinklerOfUnits(std::u16string_view(a), std::u16string_view(b));
}

// The order of the records matters. A with no surname and other name "Ada", against B with surname
// "Ada" alone, scores 0.5; the other way round it scores 1.
double nameSimilarity(std::string_view surnameA, std::string_view otherNamesA, std::string_view surnameB,
                      std::string_view otherNamesB) {
  const std::vector<std::string> wordsA = wordsOf(surnameA, otherNamesA), wordsB = wordsOf(surnameB, otherNamesB);
  if (wordsA.empty() || wordsB.empty()) return 0;
  const std::string keyA = normaliseName(surnameA), keyB = normaliseName(surnameB);
  double surnameScore = !keyA.empty() && !keyB.empty() ? jaroWinkler(keyA, keyB) : 0;
  // Only A's surname against B's words: a held record with its names in the
  // wrong fields still scores high against a correct query.
  if (!keyA.empty()) {
    for (const std::string& w : wordsB) surnameScore = std::max(surnameScore, wordPairScore(keyA, w));
  }
  return 0.5 * surnameScore + 0.5 * setScore(wordsA, wordsB);
}

bool datesWithinADay(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return matchDatesWithinADay(readInstant(a), readInstant(b));
}

std::optional<Instant> readMatchDate(const std::optional<std::string>& text) { return readInstant(text); }

bool matchDatesWithinADay(const std::optional<Instant>& x, const std::optional<Instant>& y) {
  if (!x || !y) return false;
  // Gaps of up to 47 hours count as at most one day and pass, in either direction; 48 hours count
  // as two and fail.
  const auto days = std::chrono::duration_cast<std::chrono::days>(*x - *y).count();  // truncates toward zero
  return days >= -1 && days <= 1;
}

NameScores::Name NameScores::name(std::string_view surname, std::string_view otherNames) {
  key_.clear();
  // The surname after its length, so that no two pairs share a key.
  key_ += std::to_string(surname.size());
  // Surname "ab" with "c" gives "2:abc", while "a" with "bc" gives "1:abc".
  key_ += ':';
  key_.append(surname);
  key_.append(otherNames);
  if (const auto it = names_.find(key_); it != names_.end()) return it->second;
  Words w;
  if (std::string key = normaliseName(surname); !key.empty()) w.surnameKey = text(std::move(key));
  for (std::string& word : wordsOf(surname, otherNames)) w.words.push_back(text(std::move(word)));
  // The number is the index the entry is about to take in words_, so it must be read before the
  // push. Entries are not removed, so a number stays good as long as the object.
  const Name n = static_cast<Name>(words_.size());
  words_.push_back(std::move(w));
  names_.emplace(key_, n);
  return n;
}

NameScores::Text NameScores::text(std::string word) {
  // The number is the word's index in textOf_, which grows only when the word is new. The map
  // takes a copy here, which leaves the word whole for the move below.
  const auto [it, fresh] = texts_.try_emplace(word, static_cast<Text>(textOf_.size()));
  if (fresh) textOf_.push_back(std::move(word));
  return it->second;
}

double NameScores::wordPair(Text x, Text y) {
  constexpr std::size_t kMostPairs = 1000000;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const std::uint64_t key = (static_cast<std::uint64_t>(x) << 32) | y;
  if (const auto it = wordPairs_.find(key); it != wordPairs_.end()) return it->second;
  // Dropping every pair at the bound costs only scoring them again.
  if (wordPairs_.size() >= kMostPairs) wordPairs_.clear();
  const double score = wordPairScore(textOf_[x], textOf_[y]);
  wordPairs_.emplace(key, score);
  return score;
}

// The same sums in the same order as nameSimilarity's, over remembered pairs.
double NameScores::oneWay(const std::vector<Text>& xs, const std::vector<Text>& ys) {
  double sum = 0;
  for (Text x : xs) {
    double best = 0;
    for (Text y : ys) best = std::max(best, wordPair(x, y));
    sum += best;
  }
  return sum / static_cast<double>(xs.size());
}

// Both numbers must come from this object's name(), as they index words_ unchecked.
double NameScores::operator()(Name a, Name b) {
  constexpr std::size_t kMostPairs = 1000000;
  // A's number goes in the upper half, so a pair and its reverse are remembered apart, as their
  // scores can differ.
  const std::uint64_t key = (static_cast<std::uint64_t>(a) << 32) | b;
  if (const auto it = namePairs_.find(key); it != namePairs_.end()) return it->second;
  if (namePairs_.size() >= kMostPairs) namePairs_.clear();
  const Words& wa = words_[a];
  const Words& wb = words_[b];
  double score = 0;
  if (!wa.words.empty() && !wb.words.empty()) {
    // As nameSimilarity: the two surnames' keys, then A's key against B's words.
    double surnameScore = 0;
    if (wa.surnameKey && wb.surnameKey) surnameScore = jaroWinkler(textOf_[*wa.surnameKey], textOf_[*wb.surnameKey]);
    if (wa.surnameKey) {
      for (Text w : wb.words) surnameScore = std::max(surnameScore, wordPair(*wa.surnameKey, w));
    }
    const bool aShorter = wa.words.size() <= wb.words.size();
    const auto& p = aShorter ? wa.words : wb.words;
    const auto& q = aShorter ? wb.words : wa.words;
    score = 0.5 * surnameScore + 0.5 * (0.7 * oneWay(p, q) + 0.3 * oneWay(q, p));
  }
  namePairs_.emplace(key, score);
  return score;
}

Json MatchEvidence::toJson() const {
  // A whole percentage: 0.856 is written as 86.
  const double percent = std::clamp(std::round(nameScore * 100), 0.0, 100.0);
  return Json{{"name_score", static_cast<std::int64_t>(percent)}, {"phone_match", phoneMatch}, {"dob_match", dobMatch}};
}

MatchEvidence matchEvidence(const MatchRecordA& a, const MatchRecordB& b) {
  return matchEvidence(a, readMatchDate(a.dateOfBirth), b);
}

MatchEvidence matchEvidence(const MatchRecordA& a, const std::optional<Instant>& aBorn, const MatchRecordB& b) {
  MatchEvidence e;
  e.nameScore = nameSimilarity(a.surname, a.otherNames, b.surname, b.otherNames);
  // Phones are compared as exact text, so the same number written in two ways does not match.
  // Empty ones are ruled out, or two records without a phone would agree.
  if (a.phone && !a.phone->empty()) {
    e.phoneMatch = (!b.phone.empty() && *a.phone == b.phone) ||
                   (b.phoneAlternate && !b.phoneAlternate->empty() && *a.phone == *b.phoneAlternate);
  }
  e.dobMatch = matchDatesWithinADay(aBorn, readMatchDate(b.dateOfBirth));
  return e;
}

}  // namespace morvanta::registry
