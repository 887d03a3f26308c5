/*
 * Holds parseJson to the results of Json::parse, first over hand-picked texts and then over
 * generated documents. sameValue does the comparing: it walks both results in step and is stricter
 * than the library's own equality. The first test also feeds parseJson texts that it must reject
 * with FormatError. The second builds random documents from a fixed seed and writes each one
 * twice, so that both readers get exactly the same text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {
namespace {

// Same text, and the same kind of value at every place (an unsigned 5 and a
// signed 5 compare equal as values, but are written and read apart).
::testing::AssertionResult sameValue(const Json& a, const Json& b) {
  // With the kinds settled first, what is_structured and is_object say of a holds for b as well.
  if (a.type() != b.type()) return ::testing::AssertionFailure() << a.dump() << " is not of the kind of " << b.dump();
  if (a.is_structured()) {
    // The loop below tests only x against its end, so without equal sizes a shorter b would let y
    // run past its last element.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
    auto x = a.begin();
    auto y = b.begin();
    for (; x != a.end(); ++x, ++y) {
      // Members are paired by position and not looked up by name, so the same members in another
      // order count as a difference. key() throws on an array's iterator, hence the is_object test
      // before it.
      if (a.is_object() && x.key() != y.key()) return ::testing::AssertionFailure() << x.key() << " vs " << y.key();
      if (auto inner = sameValue(*x, *y); !inner) return inner;
    }
    return ::testing::AssertionSuccess();
  }
  // Scalars end here. Their dumps also tell -0.0 from 0.0, which == would call equal.
  if (a.dump() != b.dump()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
  return ::testing::AssertionSuccess();
}

// parseJson reads plain texts on a path of its own: every text must come out
// exactly as the general parser reads it, and whatever that parser refuses
// must still be refused.
TEST(ParseJson, ReadsEveryTextAsTheGeneralParserDoes) {
  // Whole numbers change kind with size: 17 is read as unsigned, -17 as signed, and
  // 18446744073709551616, one past the largest unsigned 64-bit value, as a double. The repeated
  // "a" must come out whichever way the general parser settles it.
  const std::vector<std::string> read = {
      R"({})",
      R"([])",
      R"( { "a" : 1 , "b" : [ true , false , null ] } )",
      "{\"a\":\t\"x\"\r\n}",
      R"({"z":1,"a":2,"m":{"k":[]}})",
      R"({"a":{"a":1,"b":{"c":2,"d":3}},"b":{"a":[{"x":1},{"x":2,"y":3}]},"c":4})",
      R"({"n":0,"p":17,"q":-17,"big":999999999999999999,"neg":-999999999999999999})",
      R"({"bigger":9999999999999999999,"u64":18446744073709551615,"over":18446744073709551616})",
      R"({"f":1.5,"e":1e5,"E":2E-3,"z":-0,"z2":-0.0,"g":-12.5e+2,"h":0.1,"i":123456789012345678901.5})",
      R"({"s":"quote \" back \\ slash \/ \b\f\n\r\t"})",
      R"({"u":"\u00e9\ud83d\ude00"})",
      "{\"utf8\":\"Ad\xC3\xA9\xC3\xB2l\xC3\xA1\"}",
      "{\"del\":\"\x7f\"}",
      R"({"a":1,"a":2,"b":3})",
      R"("just a text")",
      R"(42)",
      R"(true)",
      R"([[[[[]]]],{"a":{"b":{"c":[1,[2,[3]]]}}}])",
      std::string(128, '[') + std::string(128, ']'),
  };
  for (const std::string& text : read) {
    SCOPED_TRACE(text);
    Json general;
    // Parsing with the general reader first shows that the text itself is acceptable, so a failure
    // further down points at parseJson.
    ASSERT_NO_THROW(general = Json::parse(text));
    Json plain;
    ASSERT_NO_THROW(plain = parseJson(text));
    EXPECT_TRUE(sameValue(plain, general));
  }

  // 1e400 is well formed but too large for a double. The last entry is well formed too: it is
  // refused for its 129 levels, one more than the 128 accepted above.
  const std::vector<std::string> refused = {
      "",
      " ",
      "{",
      "}",
      R"({"a"})",
      R"({"a":})",
      R"({"a":1,})",
      R"([1,])",
      R"([1 2])",
      R"({"a":1}x)",
      R"({"a":1} {})",
      R"({a:1})",
      R"({"a":01})",
      R"({"a":-})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":1e})",
      R"({"a":1e+})",
      R"({"a":1e400})",
      R"({"a":tru})",
      R"({"a":truex})",
      R"({"a":nul})",
      R"({"a":"open)",
      R"({"a":"bad \q escape"})",
      "{\"a\":\"tab\tinside\"}",
      "{\"a\":\"\xC3\"}",
      "{\"a\":\"\xFF\"}",
      std::string(129, '[') + std::string(129, ']'),
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseJson(text), FormatError);
  }
}

// Plain documents of every shape, written compactly and with spaces, read
// back as the general parser reads them.
TEST(ParseJson, ReadsGeneratedDocumentsAsTheGeneralParserDoes) {
  // The seed is fixed and pick uses a plain remainder instead of a library distribution, whose
  // results may vary by platform, so a failing document comes back on the next run.
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> names = {"id", "request_id", "amount_kobo", "a", "", "lines", "x y"};
  const std::vector<std::string> texts = {"", "R-1", "line\nbreak", "quote\"d", "back\\slash", "/", "caf\xC3\xA9"};
  std::function<Json(int)> make = [&](int depth) -> Json {
    // From depth 4 on, pick(5) leaves just the scalar cases, which ends the recursion: at most
    // four containers lie inside one another.
    switch (depth > 3 ? pick(5) : pick(7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return static_cast<std::int64_t>(random()) - (std::int64_t{1} << 31);
      case 3: return texts[static_cast<std::size_t>(pick(static_cast<int>(texts.size())))];
      case 4: return pick(3) == 0 ? Json(0.25 * pick(100)) : Json(static_cast<std::uint64_t>(random()) << 20);
      case 5: {
        Json list = Json::array();
        for (int i = pick(4); i > 0; --i) list.push_back(make(depth + 1));
        return list;
      }
      default: {
        Json object = Json::object();
        // A name drawn twice overwrites its member, so the object may hold fewer members than were
        // drawn and its dump has no duplicate keys.
        for (int i = pick(5); i > 0; --i) object[names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))]] = make(depth + 1);
        return object;
      }
    }
  };
  for (int i = 0; i < 300; ++i) {
    const Json document = make(0);
    for (const std::string& text : {document.dump(), document.dump(2)}) {
      SCOPED_TRACE(text);
      // Both sides are read from the text. The document itself would not do as a reference: case 2
      // stores positive numbers as signed, while a parser reads them as unsigned.
      EXPECT_TRUE(sameValue(parseJson(text), Json::parse(text)));
    }
  }
}

}  // namespace
}  // namespace morvanta
