#include "crypto/canonical_json.h"

#include <gtest/gtest.h>

#include <cstdint>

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
  const std::int64_t big = (std::int64_t{1} << 53) + 1;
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
  std::vector<Case> cases = {
      {Json{{"amount", 1.5}}, "doubles are not allowed in canonical documents"},
      {parseJson(R"({"amount":2.0})"), "doubles are not allowed in canonical documents"},
      {Json{{"list", Json::array({1, 0.25})}}, "doubles are not allowed in canonical documents"},
      {Json{{"bin", Json::binary({1, 2})}}, "unsupported type binary"},
      {parseJson(R"({"n":9223372036854775808})"), "unsupported type integer above 9223372036854775807"},
  };
  for (const auto& c : cases) {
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

}  // namespace
}  // namespace morvanta
