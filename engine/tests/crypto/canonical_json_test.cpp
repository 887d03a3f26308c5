/*
 * Tests CanonicalJson, which gives a document one fixed byte sequence, along with parseJson,
 * dumpJson and wholeNumber at the limits of what they take. Many of the tests go through canon,
 * which encodes a document and hands back the bytes as text. Members are sorted by the UTF-16
 * units of their keys as written, so the order in which a document was built must not show in the
 * result. The parser and both writers share a bound of 128 nested levels. The last test checks the
 * key order and this independence over random bytes.
 */
#include "crypto/canonical_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "core/errors.h"
#include "core/json.h"
#include "hex.h"

namespace morvanta {
namespace {

using test::asText;

std::string canon(const Json& doc) { return asText(CanonicalJson::encode(doc)); }

TEST(CanonicalJson, EncodesValuesByKind) {
  struct Case {
    Json doc;
    std::string expected;
  };
  // 2^53 + 1 is the first whole number a double cannot hold; an encoder that went through double
  // would write 9007199254740992.
  const std::int64_t big = (std::int64_t{1} << 53) + 1;
  // Sorting applies at each level of nested objects, while lists keep the order they were given.
  std::vector<Case> cases = {
      {Json::object(), "{}"},
      {Json{{"a", nullptr}, {"b", true}, {"c", false}}, R"({"a":null,"b":true,"c":false})"},
      {Json{{"n", -12}, {"z", 0}, {"big", big}}, R"({"big":9007199254740993,"n":-12,"z":0})"},
      {Json{{"min", INT64_MIN}}, R"({"min":-9223372036854775808})"},
      {Json{{"list", Json::array({3, "x", Json::array(), Json::object()})}}, R"({"list":[3,"x",[],{}]})"},
      {Json{{"nested", {{"y", 1}, {"x", {{"b", 2}, {"a", 1}}}}}}, R"({"nested":{"x":{"a":1,"b":2},"y":1}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(c.doc), c.expected) << c.doc.dump();
}

TEST(CanonicalJson, SortsKeysByUtf16CodeUnits) {
  // The units decide: "B" is 0x42, "_" is 0x5F and "a" is 0x61, so capitals come before the
  // underscore and small letters after it.
  Json doc = {{"b", 1}, {"a", 2}, {"B", 3}, {"_", 4}, {"aa", 5}};
  EXPECT_EQ(canon(doc), R"({"B":3,"_":4,"a":2,"aa":5,"b":1})");

  // U+1F600 is 0xD83D 0xDE00 in UTF-16 and sorts before U+FFFD, though its
  // code point (and its UTF-8 bytes) are larger.
  Json emoji = {{"\xEF\xBF\xBD", 1}, {"\xF0\x9F\x98\x80", 2}};
  EXPECT_EQ(canon(emoji), "{\"\xF0\x9F\x98\x80\":2,\"\xEF\xBF\xBD\":1}");
  EXPECT_LT(CanonicalJson::compareUtf16("\xF0\x9F\x98\x80", "\xEF\xBF\xBD"), 0);
  EXPECT_GT(CanonicalJson::compareUtf16("\xEF\xBF\xBD", "\xF0\x9F\x98\x80"), 0);
  // Within the BMP the order is the code point order; a prefix sorts first.
  EXPECT_LT(CanonicalJson::compareUtf16("\xC3\xA9", "\xE4\xB8\x80"), 0);
  EXPECT_LT(CanonicalJson::compareUtf16("ab", "abc"), 0);
  EXPECT_EQ(CanonicalJson::compareUtf16("x\xC3\xA9", "x\xC3\xA9"), 0);
}

TEST(CanonicalJson, EscapesOnlyWhatItMust) {
  struct Case {
    std::string text;
    std::string expected;  // the encoded string, quotes included
  };
  // Control characters without a short escape are written as four lowercase hex digits, while the
  // slash and 0x7F stay as they are. The three bytes of the surrogate give one U+FFFD, not three.
  std::vector<Case> cases = {
      {"\xC3\xA9\t", "\"\xC3\xA9\\t\""},
      {std::string("\x1B"), "\"\\u001b\""},
      {std::string("\x01\x1F"), "\"\\u0001\\u001f\""},
      {"\b\f\n\r", "\"\\b\\f\\n\\r\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"/\x7F", "\"/\x7F\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      // A lone surrogate held in UTF-8 and ill-formed bytes both become U+FFFD.
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(canon(Json{{"k", c.text}}), "{\"k\":" + c.expected + "}") << c.text;
}

TEST(CanonicalJson, LoneSurrogateEscapeFromOutsideEncodesAsReplacement) {
  // Json::parse refuses an unpaired surrogate escape, so parseJson has to accept more than it does
  // here. The proper pair beside them must still join into one code point.
  Json doc = parseJson(R"({"k":"\ud800","pair":"\ud83d\ude00","low":"x\udc00y"})");
  Bytes bytes = CanonicalJson::encode(doc);
  EXPECT_EQ(asText(bytes), "{\"k\":\"\xEF\xBF\xBD\",\"low\":\"x\xEF\xBF\xBDy\",\"pair\":\"\xF0\x9F\x98\x80\"}");
  // An escaped backslash before "u" is not an escape.
  EXPECT_EQ(parseJson(R"({"k":"\\ud800"})")["k"], "\\ud800");
}

TEST(CanonicalJson, RefusesWhatIsNotACanonicalValue) {
  struct Case {
    Json doc;
    std::string message;
  };
  // The kind decides, not the value: 2.0 is refused although it is whole. 9223372036854775808 is
  // one above INT64_MAX, is therefore read as unsigned, and has a message of its own.
  std::vector<Case> cases = {
      {Json{{"amount", 1.5}}, "doubles are not allowed in canonical documents"},
      {parseJson(R"({"amount":2.0})"), "doubles are not allowed in canonical documents"},
      {Json{{"list", Json::array({1, 0.25})}}, "doubles are not allowed in canonical documents"},
      {Json{{"bin", Json::binary({1, 2})}}, "unsupported type binary"},
      {parseJson(R"({"n":9223372036854775808})"), "unsupported type integer above 9223372036854775807"},
  };
  for (const auto& c : cases) {
    // The message is part of what is checked, which EXPECT_THROW could not do.
    try {
      CanonicalJson::encode(c.doc);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const ArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The largest signed value still encodes.
  EXPECT_EQ(canon(parseJson(R"({"n":9223372036854775807})")), R"({"n":9223372036854775807})");
}

TEST(ParseJson, MalformedTextIsAFormatError) {
  EXPECT_THROW(parseJson("{\"a\":"), FormatError);
  EXPECT_THROW(parseJson("{\"a\":\"\\uZZZZ\"}"), FormatError);
}

// Writes depth pairs of brackets around inner: nested(2) is "[[]]", and a depth of 0 gives inner
// alone.
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Built in the process, not parsed: a list inside a list, depth times.
Json nestedJson(std::size_t depth) {
  // The empty list is already one level, so the loop adds depth - 1 more. A depth of 0 gives the
  // same value as 1.
  Json value = Json::array();
  for (std::size_t i = 1; i < depth; ++i) {
    Json outer = Json::array();
    // Moving hands the inner list over as it is; copying would walk the whole depth again at each
    // of up to 60000 levels.
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(ParseJson, RefusesOnlyWithFormatError) {
  // nlohmann raises out_of_range, not parse_error, for numbers beyond a double.
  for (std::string text : {std::string("1e400"), std::string("-1e400"), std::string(R"({"a":[1.5e6744073709551616]})"),
                           nested(129), nested(60000), std::string(100000, '{'),
                           R"({"payload":)" + nested(100000) + "}", std::string("[\"a\"") + nested(200)}) {
    // The empty FormatError handler is the passing case. A normal return or another standard
    // exception is recorded as a failure, and the loop goes on to the next text. Only 40
    // characters are quoted, since some texts are 100000 long.
    try {
      parseJson(text);
      ADD_FAILURE() << "accepted " << text.substr(0, 40);
    } catch (const FormatError&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a FormatError for " << text.substr(0, 40) << ": " << e.what();
    }
  }
  // The bound itself is fine, and brackets inside texts do not count.
  EXPECT_EQ(parseJson(nested(128)), nestedJson(128));
  // The inner text starts with an escaped quote. A depth count that took this quote for the end of
  // the string would add the brackets after it to the 128 and refuse the text.
  EXPECT_NO_THROW(parseJson(nested(128, R"("\"[[[[[[")")));
  EXPECT_EQ(parseJson("[\"" + std::string(1000, '[') + "\"]")[0], std::string(1000, '['));
}

TEST(ParseJson, WritersRefuseValuesNestedBeyondTheBound) {
  for (std::size_t depth : {std::size_t{129}, std::size_t{60000}}) {
    Json deep = nestedJson(depth);
    EXPECT_THROW(CanonicalJson::encode(deep), FormatError) << depth;
    EXPECT_THROW(dumpJson(deep), FormatError) << depth;
    Json inObject = Json::object();
    // Two objects around depth - 1 lists: for 129 that is 128 lists, which would pass by
    // themselves, so the refusal shows that objects count as levels too.
    inObject["payload"]["x"] = nestedJson(depth - 1);
    EXPECT_THROW(CanonicalJson::encode(inObject), FormatError) << depth;
  }
  EXPECT_EQ(canon(nestedJson(128)), nested(128));
  EXPECT_EQ(dumpJson(nestedJson(128)), nested(128));
}

TEST(ParseJson, WholeNumbersAreCutAndKeptWithin64Bits) {
  // Fractions are cut towards zero, so -7.9 gives -7. The range is lopsided: -2^63 fits and +2^63
  // does not, even when written as doubles. Converting a double outside the range to an integer is
  // undefined in C++, so the limit has to be tested before the conversion. Texts, booleans and
  // null give no number.
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"7", 7},
      {"-7.9", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9.223372036854775808e18", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"9.223372036854775808e18", std::nullopt},
      {"2.2e63", std::nullopt},
      {"\"7\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(wholeNumber(parseJson(text)), expected) << text;
}

std::string textFromHex(std::string_view hex) {
  std::string out;
  // Two digits make one byte; a leftover odd digit is dropped, and stoi throws when a pair does
  // not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(CanonicalJson, IllFormedKeysSortByWhatIsWritten) {
  // "\xC3A" writes U+FFFD then "A", which sorts after U+00E9 from either side.
  EXPECT_GT(CanonicalJson::compareUtf16("\xC3" "A", "\xC3\xA9"), 0);
  // Raw bytes would give the opposite order, as 0x41 is below 0xA9; comparing what is written puts
  // U+FFFD after U+00E9.
  EXPECT_LT(CanonicalJson::compareUtf16("\xC3\xA9", "\xC3" "A"), 0);
  // The two documents hold the same members, inserted in opposite orders.
  Json one = Json::object(), other = Json::object();
  one["\xC3" "A"] = 1;
  one["\xC3\xA9"] = 2;
  other["\xC3\xA9"] = 2;
  other["\xC3" "A"] = 1;
  EXPECT_EQ(canon(one), "{\"\xC3\xA9\":2,\"\xEF\xBF\xBD" "A\":1}");
  EXPECT_EQ(canon(other), canon(one));
  // Keys that write the same text: a surrogate, stray bytes and U+FFFD itself.
  EXPECT_EQ(CanonicalJson::compareUtf16("\xED\xA0\x80", "\xEF\xBF\xBD"), 0);
  EXPECT_EQ(CanonicalJson::compareUtf16("x\x80y", "x\xFFy"), 0);
  // The two keys differ as bytes but would be written alike, giving a document with a doubled
  // member. encode must refuse it instead of keeping either one.
  for (auto [a, b] : {std::pair<std::string, std::string>{"\xED\xA0\x80", "\xEF\xBF\xBD"}, {"\x80", "\xBF"}}) {
    Json doc = Json::object();
    doc[a] = 1;
    doc[b] = 2;
    EXPECT_THROW(CanonicalJson::encode(doc), FormatError);
  }
  // The keys that once made the sort read outside its buffer.
  Json keys = Json::object();
  std::string all = textFromHex("c3a9bd7ca07c807c987cbd7cbf7cc37ca0417c7c417cf07cc3427c427cef7cf0c37cc3c3427cc3c3");
  // Cuts the string at each bar and makes every piece a key. The last piece has no bar after it,
  // so the loop must break before start is computed from npos.
  for (std::size_t start = 0, bar;; start = bar + 1) {
    bar = all.find('|', start);
    keys[all.substr(start, bar == std::string::npos ? std::string::npos : bar - start)] = 1;
    if (bar == std::string::npos) break;
  }
  // A repeated piece would overwrite its member, so this count also shows that the pieces are all
  // different.
  EXPECT_EQ(keys.size(), 17u);
  EXPECT_THROW(CanonicalJson::encode(keys), FormatError);
}

// UTF-16 of valid UTF-8, which the written text always is.
std::u16string utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells the length of the sequence. The text must be valid, because the loop
    // below reads the following bytes without checking for the end.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Comparisons promise only the sign of their result, so the signs are compared and not the
// amounts.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(CanonicalJson, KeyOrderIsATotalOrderOverAnyBytes) {
  // Bytes that make every kind of sequence: ASCII, leads, continuations,
  // surrogate and beyond-Unicode leads, never-valid bytes.
  const std::string alphabet = textFromHex("41427f80889fa0a9bfc0c2c3dfe0e4edeff0f4f5ff");
  std::mt19937 random(16);
  // Keys are 0 to 5 bytes long, so empty keys and sequences cut off at the end occur as well.
  auto key = [&] {
    std::string k(random() % 6, ' ');
    for (char& c : k) c = alphabet[random() % alphabet.size()];
    return k;
  };
  // A second route to the same order: encode the key as a text, read it back and compare its
  // UTF-16 units directly.
  auto written = [](const std::string& k) {
    return utf16(parseJson(asText(CanonicalJson::encode(Json(k)))).get<std::string>());
  };
  for (int round = 0; round < 20000; ++round) {
    std::string a = key(), b = key(), c = key();
    int ab = CanonicalJson::compareUtf16(a, b), bc = CanonicalJson::compareUtf16(b, c),
        ac = CanonicalJson::compareUtf16(a, c);
    // Swapping the arguments must flip the sign, a key must equal itself, and the order must carry
    // over from a to c. Sorting with a comparison that breaks these rules is undefined behaviour.
    ASSERT_EQ(sign(ab), -sign(CanonicalJson::compareUtf16(b, a))) << round;
    ASSERT_EQ(CanonicalJson::compareUtf16(a, a), 0);
    if (ab <= 0 && bc <= 0) {
      ASSERT_LE(ac, 0) << round;
    }
    if (ab == 0 && bc == 0) {
      ASSERT_EQ(ac, 0) << round;
    }
    ASSERT_EQ(sign(ab), sign(written(a).compare(written(b)))) << round;
  }
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> keys(1 + random() % 12);
    for (auto& k : keys) k = key();
    Json forward = Json::object(), backward = Json::object();
    // The value depends on the key alone, so a key drawn twice stores the same number in either
    // order of insertion.
    for (const auto& k : keys) forward[k] = k.size();
    std::shuffle(keys.begin(), keys.end(), random);
    for (const auto& k : keys) backward[k] = k.size();
    // An empty optional stands for a refusal. Both orders must then be refused, or both must give
    // the same bytes.
    std::optional<Bytes> first, second;
    try {
      first = CanonicalJson::encode(forward);
    } catch (const FormatError&) {
    }
    try {
      second = CanonicalJson::encode(backward);
    } catch (const FormatError&) {
    }
    ASSERT_EQ(first, second) << round;
  }
}

}  // namespace
}  // namespace morvanta
