/*
 * Checks how an Upcasters document turns an old payload into a newer one, at two levels. apply
 * runs one list of steps on a payload and returns the result; payloadAt picks the lists for a type
 * from the given version up to its latest. Malformed steps fail when they are applied, a malformed
 * document when fromJson reads it.
 */
#include "events/upcasters.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {
namespace {

TEST(Upcasters, BuiltInDocumentLeavesEveryTypeAtVersionOne) {
  EXPECT_EQ(Upcasters::builtIn().latestVersion("patient.registered"), 1);
  // A type the document does not mention counts as version 1 and its payload passes through as it
  // is.
  EXPECT_EQ(Upcasters::builtIn().payloadAt("x", 1, Json{{"a", 1}}), (Json{{"a", 1}}));
}

TEST(Upcasters, StepsTable) {
  // Steps are kept as JSON text and parsed in the loop, so each row reads as it would in a
  // document.
  struct Case {
    const char* name;
    Json payload;
    const char* steps;
    Json expected;
  };
  std::vector<Case> cases = {
      {"rename moves the member", {{"x", 5}}, R"([{"op":"rename","from":"x","to":"y"}])", {{"y", 5}}},
      {"rename into a new path", {{"x", 5}}, R"([{"op":"rename","from":"x","to":"a.b"}])", {{"a", {{"b", 5}}}}},
      {"rename of a missing member reads no 'to'", {{"q", 1}}, R"([{"op":"rename","from":"x"}])", {{"q", 1}}},
      {"default fills a missing member", Json::object(), R"([{"op":"default","field":"z","value":0}])", {{"z", 0}}},
      {"default keeps a null member", {{"z", nullptr}}, R"([{"op":"default","field":"z","value":0}])", {{"z", nullptr}}},
      {"default without value stores null", Json::object(), R"([{"op":"default","field":"z"}])", {{"z", nullptr}}},
      {"default through a non-object", {{"a", 4}}, R"([{"op":"default","field":"a.b","value":1}])",
       {{"a", {{"b", 1}}}}},
      {"remove", {{"a", {{"b", 1}, {"c", 2}}}}, R"([{"op":"remove","field":"a.b"}])", {{"a", {{"c", 2}}}}},
      {"remove under a missing parent", {{"a", 1}}, R"([{"op":"remove","field":"x.y"}])", {{"a", 1}}},
      {"map M to male", {{"sex", "M"}}, R"([{"op":"map","field":"sex","values":{"M":"male"}}])", {{"sex", "male"}}},
      {"map leaves F", {{"sex", "F"}}, R"([{"op":"map","field":"sex","values":{"M":"male"}}])", {{"sex", "F"}}},
      {"map leaves a number", {{"sex", 1}}, R"([{"op":"map","field":"sex","values":{"M":"male"}}])", {{"sex", 1}}},
  };
  for (const auto& c : cases) {
    // A separate copy goes into apply, so that the second check can compare it with the untouched
    // original.
    Json input = c.payload;
    EXPECT_EQ(Upcasters::apply(input, parseJson(c.steps)), c.expected) << c.name;
    EXPECT_EQ(input, c.payload) << c.name << ": the input must not change";
  }
}

TEST(Upcasters, StepErrors) {
  try {
    // The first step is valid, so the error shows that the list is worked through and that the
    // message names the unknown step.
    Upcasters::apply({{"x", 1}}, parseJson(R"([{"op":"remove","field":"x"},{"op":"explode"}])"));
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown upcaster step explode");
  }
  // Each list lacks a member its step needs or gives it the wrong type. The payload has "x", and
  // that matters for the rename without "to": in the table above the same step passes because its
  // member is missing.
  for (const char* steps : {R"([{"op":"rename","to":"y"}])", R"([{"op":"rename","from":"x"}])",
                            R"([{"op":"default"}])", R"([{"op":"map","field":"x"}])",
                            R"([{"op":"map","field":"x","values":[1]}])", R"([{"op":"remove","field":3}])"}) {
    EXPECT_THROW(Upcasters::apply({{"x", "a"}}, parseJson(steps)), TypeError) << steps;
  }
}

TEST(Upcasters, DocumentShapeErrors) {
  // Versions must be JSON integers: neither the text "2" nor the number 2.0 will do.
  for (const char* doc : {R"({"latest":[]})", R"({"latest":{"t":"2"}})", R"({"latest":{"t":2.0}})",
                          R"({"upcasters":1})", R"({"upcasters":{"t":[]}})", R"({"upcasters":{"t":{"1":{}}}})",
                          R"({"upcasters":{"t":{"1":[1]}}})"}) {
    EXPECT_THROW(Upcasters::fromJson(parseJson(doc)), TypeError) << doc;
  }
  // Here the shape is right but the key is not a number, which gives a different error type from
  // the cases above.
  EXPECT_THROW(Upcasters::fromJson(parseJson(R"({"upcasters":{"t":{"one":[]}}})")), FormatError);
  Upcasters u = Upcasters::fromJson(parseJson(R"({"latest":{"t":3},"upcasters":{"t":{"2":[{"op":"default","field":"k","value":"v"}]}}})"));
  EXPECT_EQ(u.latestVersion("t"), 3);
  EXPECT_EQ(u.latestVersion("other"), 1);
  // No steps under version 1: the payload passes unchanged to version 2.
  EXPECT_EQ(u.payloadAt("t", 1, Json::object()), (Json{{"k", "v"}}));
  // At the latest version no steps are left, so the default for "k" is not added.
  EXPECT_EQ(u.payloadAt("t", 3, Json::object()), Json::object());
}

}  // namespace
}  // namespace morvanta
