#pragma once

// Unicode text rules shared by every reader of typed or imported text: UTF-8
// decoding that never fails, white space as Unicode defines it, trimming and
// lower-casing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace morvanta {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

// The code point at `pos` and how many bytes it takes. A malformed sequence
// gives U+FFFD for its longest valid-looking prefix (at least one byte).
struct DecodedCodePoint {
  char32_t codePoint;
  std::size_t length;
};
DecodedCodePoint decodeUtf8At(std::string_view text, std::size_t pos);

// Calls visit(codePoint, bytes) for each code point in turn, bytes being the
// text it was read from.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decodeUtf8At(text, pos);
    visit(d.codePoint, text.substr(pos, d.length));
    pos += d.length;
  }
}

// The first `count` code points of the text, never cutting a sequence in two.
std::string leadingCodePoints(std::string_view text, std::size_t count);

void appendUtf8(std::string& out, char32_t codePoint);
// The text with every malformed sequence replaced by U+FFFD.
std::string sanitiseUtf8(std::string_view bytes);
std::u16string toUtf16(std::string_view text);
// A lone surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view text);

// Unicode's White_Space property (tab to carriage return, blank, NEL, NBSP,
// the Ogham and general-punctuation spaces, line and paragraph separators,
// ideographic space). U+FEFF is not white space.
bool isWhiteSpace(char32_t codePoint);
std::string trimWhiteSpace(std::string_view text);
std::string_view trimWhiteSpaceView(std::string_view text);
std::string_view trimLeadingWhiteSpace(std::string_view text);
inline bool isBlank(std::string_view text) { return trimWhiteSpaceView(text).empty(); }

// Simple lower-case mapping of the Latin, Greek and Cyrillic letters (and the
// Kelvin and Ångström signs); other code points are returned unchanged.
char32_t lowerCodePoint(char32_t codePoint);
std::string lowerCase(std::string_view text);
// The inverse of lowerCodePoint, plus "ß" as "SS".
char32_t upperCodePoint(char32_t codePoint);
std::string upperCase(std::string_view text);

// How many code points the text holds.
std::size_t codePointCount(std::string_view text);

// None for none or blank; else the trimmed text's first `most` code points.
// Every limit on a stored text counts this way.
std::optional<std::string> clipTrimmedOrNone(const std::optional<std::string>& text, std::size_t most);

// An optionally signed run of decimal digits ("+5", "-12") that fits 64 bits.
std::optional<std::int64_t> readSignedDigits(std::string_view text);

}  // namespace morvanta
