/*
 * Decodes and encodes UTF-8, and builds trimming, clipping, counting, case mapping and UTF-16
 * conversion on that. Malformed bytes do not stop the decoder: it answers with the replacement
 * character and a length of at least one, so a walk that adds the length moves on. Both directions
 * of case mapping come from one table of lower-case rules; the upper-case map is derived from it
 * on first use, so a change to the table changes both.
 */
#include "core/text.h"

#include <charconv>
#include <unordered_map>

namespace morvanta {
namespace {

// The defaults admit every byte of the form 10xxxxxx; the decoder narrows them for the second byte
// of some sequences.
bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return b >= low && b <= high;
}

// One rule of the lower-case table: every code point of the range moves by
// delta, or only its even (or odd) members move by one to their partner.
enum class Step : unsigned char { Delta, EvenToNext, OddToNext };
// Both ends belong to the range. The delta is signed, since some small letters lie below their
// capital (0x178 goes to 0xFF), and is read for Step::Delta alone.
struct LowerRule {
  char32_t first;
  char32_t last;
  Step step;
  int delta;
};

// Scanned from the top, and the first range holding a code point settles it; one in no range has
// no other lower case here. Alternating ranges hold both cases: 0x139 is odd and goes to 0x13A,
// which stays. Several capitals may share a small letter: 0x1C4 moves by 2 and 0x1C5 by 1, both to
// 0x1C6.
constexpr LowerRule kLowerRules[] = {
    {0x41, 0x5A, Step::Delta, 32},       {0xC0, 0xD6, Step::Delta, 32},      {0xD8, 0xDE, Step::Delta, 32},
    {0x100, 0x12F, Step::EvenToNext, 1}, {0x130, 0x130, Step::Delta, 0x69 - 0x130},
    {0x132, 0x137, Step::EvenToNext, 1}, {0x139, 0x148, Step::OddToNext, 1}, {0x14A, 0x177, Step::EvenToNext, 1},
    {0x178, 0x178, Step::Delta, 0xFF - 0x178}, {0x179, 0x17E, Step::OddToNext, 1},
    {0x181, 0x181, Step::Delta, 0x253 - 0x181}, {0x182, 0x185, Step::EvenToNext, 1},
    {0x186, 0x186, Step::Delta, 0x254 - 0x186}, {0x187, 0x187, Step::Delta, 1},
    {0x189, 0x189, Step::Delta, 0x256 - 0x189}, {0x18A, 0x18A, Step::Delta, 0x257 - 0x18A},
    {0x18B, 0x18B, Step::Delta, 1},      {0x18E, 0x18E, Step::Delta, 0x1DD - 0x18E},
    {0x18F, 0x18F, Step::Delta, 0x259 - 0x18F}, {0x190, 0x190, Step::Delta, 0x25B - 0x190},
    {0x191, 0x191, Step::Delta, 1},      {0x193, 0x193, Step::Delta, 0x260 - 0x193},
    {0x194, 0x194, Step::Delta, 0x263 - 0x194}, {0x196, 0x196, Step::Delta, 0x269 - 0x196},
    {0x197, 0x197, Step::Delta, 0x268 - 0x197}, {0x198, 0x198, Step::Delta, 1},
    {0x19C, 0x19C, Step::Delta, 0x26F - 0x19C}, {0x19D, 0x19D, Step::Delta, 0x272 - 0x19D},
    {0x19F, 0x19F, Step::Delta, 0x275 - 0x19F}, {0x1A0, 0x1A5, Step::EvenToNext, 1},
    {0x1A6, 0x1A6, Step::Delta, 0x280 - 0x1A6}, {0x1A7, 0x1A7, Step::Delta, 1},
    {0x1A9, 0x1A9, Step::Delta, 0x283 - 0x1A9}, {0x1AC, 0x1AC, Step::Delta, 1},
    {0x1AE, 0x1AE, Step::Delta, 0x288 - 0x1AE}, {0x1AF, 0x1AF, Step::Delta, 1},
    {0x1B1, 0x1B2, Step::Delta, 0x28A - 0x1B1}, {0x1B3, 0x1B3, Step::Delta, 1},
    {0x1B5, 0x1B5, Step::Delta, 1},      {0x1B7, 0x1B7, Step::Delta, 0x292 - 0x1B7},
    {0x1B8, 0x1B8, Step::Delta, 1},      {0x1BC, 0x1BC, Step::Delta, 1},
    {0x1C4, 0x1C4, Step::Delta, 2},      {0x1C5, 0x1C5, Step::Delta, 1},
    {0x1C7, 0x1C7, Step::Delta, 2},      {0x1C8, 0x1C8, Step::Delta, 1},
    {0x1CA, 0x1CA, Step::Delta, 2},      {0x1CB, 0x1DC, Step::OddToNext, 1},
    {0x1DE, 0x1EF, Step::EvenToNext, 1}, {0x1F1, 0x1F1, Step::Delta, 2},
    {0x1F2, 0x1F2, Step::Delta, 1},      {0x1F4, 0x1F4, Step::Delta, 1},
    {0x1F6, 0x1F6, Step::Delta, 0x195 - 0x1F6}, {0x1F7, 0x1F7, Step::Delta, 0x1BF - 0x1F7},
    {0x1F8, 0x21F, Step::EvenToNext, 1}, {0x220, 0x220, Step::Delta, 0x19E - 0x220},
    {0x222, 0x233, Step::EvenToNext, 1}, {0x23A, 0x23A, Step::Delta, 0x2C65 - 0x23A},
    {0x23B, 0x23B, Step::Delta, 1},      {0x23D, 0x23D, Step::Delta, 0x19A - 0x23D},
    {0x23E, 0x23E, Step::Delta, 0x2C66 - 0x23E}, {0x241, 0x241, Step::Delta, 1},
    {0x243, 0x243, Step::Delta, 0x180 - 0x243}, {0x244, 0x244, Step::Delta, 0x289 - 0x244},
    {0x245, 0x245, Step::Delta, 0x28C - 0x245}, {0x246, 0x24F, Step::EvenToNext, 1},
    // Greek.
    {0x370, 0x373, Step::EvenToNext, 1}, {0x376, 0x376, Step::Delta, 1},
    {0x37F, 0x37F, Step::Delta, 0x3F3 - 0x37F}, {0x386, 0x386, Step::Delta, 0x3AC - 0x386},
    {0x388, 0x38A, Step::Delta, 37},     {0x38C, 0x38C, Step::Delta, 0x3CC - 0x38C},
    {0x38E, 0x38F, Step::Delta, 63},     {0x391, 0x3A1, Step::Delta, 32},
    {0x3A3, 0x3AB, Step::Delta, 32},     {0x3CF, 0x3CF, Step::Delta, 0x3D7 - 0x3CF},
    {0x3D8, 0x3EF, Step::EvenToNext, 1}, {0x3F4, 0x3F4, Step::Delta, 0x3B8 - 0x3F4},
    {0x3F7, 0x3F7, Step::Delta, 1},      {0x3F9, 0x3F9, Step::Delta, 0x3F2 - 0x3F9},
    {0x3FA, 0x3FA, Step::Delta, 1},      {0x3FD, 0x3FF, Step::Delta, 0x37B - 0x3FD},
    // Cyrillic.
    {0x400, 0x40F, Step::Delta, 80},     {0x410, 0x42F, Step::Delta, 32},
    {0x460, 0x481, Step::EvenToNext, 1}, {0x48A, 0x4BF, Step::EvenToNext, 1},
    {0x4C0, 0x4C0, Step::Delta, 15},     {0x4C1, 0x4CE, Step::OddToNext, 1},
    {0x4D0, 0x52F, Step::EvenToNext, 1},
    // Latin Extended Additional: the Yoruba and Vietnamese letters with dots and hooks.
    {0x1E00, 0x1E95, Step::EvenToNext, 1}, {0x1E9E, 0x1E9E, Step::Delta, 0xDF - 0x1E9E},
    {0x1EA0, 0x1EFF, Step::EvenToNext, 1},
    // Letterlike symbols.
    {0x2126, 0x2126, Step::Delta, 0x3C9 - 0x2126}, {0x212A, 0x212A, Step::Delta, 0x6B - 0x212A},
    {0x212B, 0x212B, Step::Delta, 0xE5 - 0x212B},
};

}  // namespace

// `pos` must lie inside the text, as the first byte is read unchecked. On malformed input the
// length covers only the bytes accepted so far, so the offending byte is read afresh as a possible
// start: E2 82 41 gives the replacement character with length 2, then "A".
DecodedCodePoint decodeUtf8At(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = at(pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only begin an overlong form of an ASCII character;
  // they fall to the last branch, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    // A lower second byte would spell a code point under 0x800, which has a shorter form. The
    // limits for F0 and F4 likewise keep out overlong forms and anything above 0x10FFFF.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    // The text ends within the sequence: the length takes in just the bytes that are there, so the
    // caller's position lands on the end and not past it.
    if (pos + i >= text.size()) return {kReplacementCharacter, i};
    const unsigned char b = at(pos + i);
    if (i == 1 ? !continuation(b, low, high) : !continuation(b)) return {kReplacementCharacter, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, i};
}

// Cuts between code points, never inside a sequence. The bytes are copied as they stand, and a
// malformed run counts as one.
std::string leadingCodePoints(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; pos < text.size() && taken < count; ++taken) pos += decodeUtf8At(text, pos).length;
  return std::string(text.substr(0, pos));
}

// The code point is not checked, so callers must not pass a surrogate or a value above 0x10FFFF.
// Each byte after the first carries six bits: U+20A6 becomes E2 82 A6.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string sanitiseUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  forEachCodePoint(bytes, [&](char32_t cp, std::string_view read) {
    // A genuine U+FFFD in the input also comes here, and is written as the same three bytes it
    // had.
    if (cp == kReplacementCharacter) {
      appendUtf8(out, cp);
    } else {
      out.append(read);
    }
  });
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view) {
    if (cp >= 0x10000) {
      // The 20 bits left after the subtraction are split in halves: U+1F600 leaves 0xF600, giving
      // D83D and DE00.
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  });
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high unit counts as a pair only with a low one right after it. Otherwise it alone is
    // replaced, and the next unit is judged on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, kReplacementCharacter);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

// The zero-width space U+200B and the byte order mark U+FEFF are not in the list, so trimming
// keeps them.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The result points into the caller's bytes, which must outlive it; a text of nothing but white
// space gives an empty view.
std::string_view trimLeadingWhiteSpace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedCodePoint d = decodeUtf8At(text, pos);
    if (!isWhiteSpace(d.codePoint)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trimWhiteSpaceView(std::string_view text) {
  text = trimLeadingWhiteSpace(text);
  // Walk forward so that malformed bytes are judged exactly as they are read.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decodeUtf8At(text, pos);
    pos += d.length;
    // Moves only past a character that is kept, so inner spaces stay and trailing ones fall off:
    // "a b  " sets 1, then 3, and gives "a b".
    if (!isWhiteSpace(d.codePoint)) end = pos;
  }
  return text.substr(0, end);
}

std::string trimWhiteSpace(std::string_view text) { return std::string(trimWhiteSpaceView(text)); }

char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  for (const LowerRule& rule : kLowerRules) {
    if (c < rule.first || c > rule.last) continue;
    switch (rule.step) {
      // Added as int because the delta may be negative.
      case Step::Delta: return static_cast<char32_t>(static_cast<int>(c) + rule.delta);
      case Step::EvenToNext: return c % 2 == 0 ? c + 1 : c;
      case Step::OddToNext: return c % 2 == 1 ? c + 1 : c;
    }
  }
  return c;
}

// The byte length can change either way: U+023A grows from two bytes to three, and the Kelvin sign
// shrinks from three to one. Offsets into the text do not carry over to the result.
std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view) { appendUtf8(out, lowerCodePoint(cp)); });
  return out;
}

std::optional<std::int64_t> readSignedDigits(std::string_view text) {
  const bool sign = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = sign ? text.substr(1) : text;
  // A digit must follow the sign, because from_chars takes a minus of its own and would otherwise
  // read "+-5" as -5.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  // from_chars refuses a plus, so that is skipped, but the minus is left for it to read: the
  // smallest 64-bit number has no positive counterpart to negate.
  const char* first = sign && text.front() == '-' ? text.data() : digits.data();
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  // Both a number outside 64 bits and anything left after the digits ("12a") give none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

char32_t upperCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  // Built once from the lower-case rules; the first capital of a letter wins
  // ("k" is "K", not the Kelvin sign).
  static const std::unordered_map<char32_t, char32_t> upper = [] {
    std::unordered_map<char32_t, char32_t> map;
    // The bound must stay above the highest capital in the table, now 0x212B; a rule for a capital
    // beyond it would lower but never raise.
    for (char32_t u = 0; u < 0x2200; ++u) {
      const char32_t lower = lowerCodePoint(u);
      // emplace keeps an entry already there, so 0x1C6 goes back to 0x1C4 and not to 0x1C5.
      // Without the exception for 0x1E9E, 0xDF would be raised to it.
      if (lower != u && u != 0x1E9E) map.emplace(lower, u);
    }
    return map;
  }();
  const auto it = upper.find(c);
  return it == upper.end() ? c : it->second;
}

std::string upperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t cp, std::string_view) {
    // One letter becomes two, which a mapping from code point to code point cannot express, so it
    // is handled here: "straße" gives "STRASSE".
    if (cp == 0xDF) {
      out += "SS";
    } else {
      appendUtf8(out, upperCodePoint(cp));
    }
  });
  return out;
}

// Code points are not letters as seen: a letter followed by a combining accent counts as two.
std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  forEachCodePoint(text, [&](char32_t, std::string_view) { ++count; });
  return count;
}

std::optional<std::string> clipTrimmedOrNone(const std::optional<std::string>& text, std::size_t most) {
  if (!text || isBlank(*text)) return std::nullopt;
  // Trimmed before it is cut, so that leading spaces do not use up the count: "  abc" with a limit
  // of 2 gives "ab".
  return leadingCodePoints(trimWhiteSpace(*text), most);
}

}  // namespace morvanta
