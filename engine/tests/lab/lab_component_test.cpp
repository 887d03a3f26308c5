/*
 * Reads laboratory components from JSON and compares them with hand-built ones: first an object
 * that sets its keys, then one whose keys are null, and last a table of wrongly typed values that
 * must throw TypeError.
 */
#include "lab/lab_component.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta {
namespace {

TEST(LabComponent, ReadsEveryKeyAndItsDefaults) {
  LabComponent full = LabComponent::fromJson(parseJson(R"({
      "component_id": "hb", "name": "Haemoglobin", "result_type": "numeric", "unit": "g/dL", "decimals": 1,
      "codes": ["A", 2, null], "normal_codes": ["N"], "critical_low": "7", "critical_high": "20",
      "ranges": [{"sex": "female", "age_from_days": 6570.7, "age_to_days": 36500, "low": "12", "high": "16"},
                 "adult", {}]})"));
  // The age 6570.7 is cut to 6570, codes that are not text keep their text form ("2", "null"), and
  // the string "adult" is dropped from the ranges while the empty object gives a range of
  // defaults.
  EXPECT_EQ(full, (LabComponent{"hb", "Haemoglobin", "numeric", "g/dL", {"A", "2", "null"}, {"N"},
                                {LabRange{"female", 6570, 36500, "12", "16"}, LabRange{"any", 0, {}, {}, {}}},
                                "7", "20"}));

  LabComponent bare = LabComponent::fromJson(parseJson(R"({"name": null, "decimals": null, "unit": null})"));
  // A null reads like a missing key, so result_type falls back to "text".
  EXPECT_EQ(bare, (LabComponent{"", "", "text", {}, {}, {}, {}, {}, {}}));
}

TEST(LabComponent, ValuesOfTheWrongKindRaise) {
  for (const char* text : {R"({"component_id": 1})", R"({"name": true})", R"({"result_type": 2})",
                           R"({"unit": 3})", R"({"critical_low": 4.5})", R"({"critical_high": []})",
                           R"({"decimals": "2"})", R"({"codes": "A"})", R"({"normal_codes": {}})",
                           R"({"ranges": {}})", R"({"ranges": [{"sex": 1}]})",
                           R"({"ranges": [{"age_from_days": "0"}]})", R"({"ranges": [{"age_to_days": true}]})",
                           R"({"ranges": [{"low": 1}]})", R"({"ranges": [{"high": 2}]})"}) {
    EXPECT_THROW(LabComponent::fromJson(parseJson(text)), TypeError) << text;
  }
}

}  // namespace
}  // namespace morvanta
