/*
 * Checks how a laboratory value is judged and put into words: decimal text becomes whole units, a
 * component picks the range for the patient's sex and age, and the value is flagged against that
 * range and the critical limits. Coded answers are flagged by their list of normal codes instead.
 * The last test covers LabLine, the stored form of a judged value, which is written to JSON and
 * read back.
 */
#include "lab/lab_flags.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "lab/lab_component.h"

namespace morvanta {
namespace {

LabComponent potassium() {
  return LabComponent::fromJson(parseJson(
      R"({"component_id": "K", "name": "Potassium", "result_type": "numeric", "unit": "mmol/L",
          "critical_low": "2.5", "critical_high": "6.5", "ranges": [{"low": "3.5", "high": "5.0"}]})"));
}

TEST(LabFlagsTest, DecimalTextsInTenThousandths) {
  // One is 10000 units, so "12.5" gives 125000 and "-0.05" gives -500. Nine whole digits pass and
  // ten do not, and a fifth decimal place is refused, not rounded. Surrounding blanks are
  // accepted, but a plus sign, an exponent, a comma or a missing digit on either side of the point
  // gives none.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases = {
      {"12.5", 125000},     {" 12.5 ", 125000}, {"12.50", 125000},   {"-0.05", -500},    {"7", 70000},
      {"-0", 0},            {"123456789", 1234567890000}, {"0.0001", 1}, {"12.50001", std::nullopt},
      {"12,5", std::nullopt}, {"1e3", std::nullopt}, {"+1", std::nullopt}, {"1.", std::nullopt},
      {".5", std::nullopt}, {"1234567890", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {std::nullopt, std::nullopt}, {"١٢", std::nullopt},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(decimalUnits(text), units) << text.value_or("(none)");
}

TEST(LabFlagsTest, FlagsAtTheLimitsStayInside) {
  const LabComponent k = potassium();
  // A value equal to a limit has not crossed it: 2.5 is not critical but is below 3.5, hence low,
  // and 6.5 is high where 6.51 is critical. "5.00" is normal like "5.0", since numbers are
  // compared and not their text.
  const std::vector<std::pair<std::string, LabFlag>> cases = {
      {"2.49", LabFlag::criticalLow}, {"2.5", LabFlag::low},       {"3.5", LabFlag::normal},
      {"5.0", LabFlag::normal},       {"5.00", LabFlag::normal},   {"6.5", LabFlag::high},
      {"6.51", LabFlag::criticalHigh}, {"abc", LabFlag::none},
  };
  for (const auto& [value, flag] : cases) EXPECT_EQ(k.flag(value, 400, "female"), flag) << value;
  // The critical limits hold even where no range fits the patient.
  LabComponent noRange = k;
  // Without a range, 7 is still above the critical 6.5, but 4 cannot be called normal and gets no
  // flag.
  noRange.ranges.clear();
  EXPECT_EQ(noRange.flag("7", std::nullopt, std::nullopt), LabFlag::criticalHigh);
  EXPECT_EQ(noRange.flag("4", std::nullopt, std::nullopt), LabFlag::none);
  EXPECT_EQ(k.rangeText("female", 400), "3.5 - 5.0");
}

TEST(LabFlagsTest, RangesBySexAndAge) {
  const LabComponent hb = LabComponent::fromJson(parseJson(
      R"({"name": "Haemoglobin", "result_type": "numeric", "ranges": [
            {"sex": "any", "low": "11", "high": "15"},
            {"sex": "male", "low": "13", "high": "17"}]})"));
  // The range for the patient's own sex wins over "any", although "any" is listed first. A female
  // or unknown sex falls back to "any".
  EXPECT_EQ(hb.rangeFor("male", 9000)->low, "13");
  EXPECT_EQ(hb.rangeFor("female", 9000)->low, "11");
  EXPECT_EQ(hb.rangeFor(std::nullopt, std::nullopt)->low, "11");

  const LabComponent bili = LabComponent::fromJson(parseJson(
      R"({"name": "Bilirubin", "result_type": "numeric", "ranges": [
            {"age_from_days": 0, "age_to_days": 28, "high": "200"},
            {"age_from_days": 28.9, "high": "21"}]})"));
  // A band includes its first day and excludes its last, so day 28 belongs to the second band
  // alone. Its start of 28.9 is cut to 28; otherwise day 28 would fit neither band.
  EXPECT_EQ(bili.rangeFor("female", 27)->high, "200");
  EXPECT_EQ(bili.rangeFor("female", 28)->high, "21");
  EXPECT_EQ(bili.rangeFor("female", std::nullopt), std::nullopt);  // no age: no band fits
  EXPECT_EQ(bili.rangeText("female", 28), "up to 21");
  EXPECT_EQ((LabRange{"any", 0, std::nullopt, "4", std::nullopt}).text(), "at least 4");

  // Ages in whole days, a birth date after the day none.
  EXPECT_EQ(ageInDays("2026-03-01", "2026-03-28"), 27);
  // The time of day is ignored: a birth at 23:59 is age 0 on that date. Further down, 30 February
  // gives no age and is not rolled into March.
  EXPECT_EQ(ageInDays("2026-03-01T23:59:00.000Z", "2026-03-01"), 0);
  EXPECT_EQ(ageInDays("2026-03-02", "2026-03-01"), std::nullopt);
  EXPECT_EQ(ageInDays("2026-02-30", "2026-03-01"), std::nullopt);
  EXPECT_EQ(ageInDays(std::nullopt, "2026-03-01"), std::nullopt);
}

TEST(LabFlagsTest, CodedAnswersAndTheSentencesThatRefuseValues) {
  const LabComponent mps = LabComponent::fromJson(parseJson(
      R"({"component_id": "MPS", "name": "Malaria parasites", "result_type": "coded",
          "codes": ["Negative", "Positive"], "normal_codes": ["Negative"]})"));
  // An answer listed in normal_codes is normal and another one is abnormal.
  EXPECT_EQ(mps.flag("Negative", std::nullopt, std::nullopt), LabFlag::normal);
  EXPECT_EQ(mps.flag("Positive", std::nullopt, std::nullopt), LabFlag::abnormal);
  EXPECT_EQ(mps.rangeText(std::nullopt, std::nullopt), "Normal: Negative");
  // Answers are matched by exact case after surrounding blanks are removed, so "negative" is
  // refused and " Negative " accepted. Blanks alone count as no answer.
  EXPECT_EQ(mps.problemWith("negative"), "Choose Malaria parasites from its answers: Negative, Positive.");
  EXPECT_EQ(mps.problemWith(" Negative "), std::nullopt);
  EXPECT_EQ(mps.problemWith("  "), "Enter a result for Malaria parasites.");
  EXPECT_EQ(potassium().problemWith("4,2"), "Potassium must be a number, such as 12.5, with a point for decimals.");

  LabComponent noNormals = mps;
  // With no normal codes there is nothing to judge by, so neither a flag nor a range text is
  // given.
  noNormals.normalCodes.clear();
  EXPECT_EQ(noNormals.flag("Positive", std::nullopt, std::nullopt), LabFlag::none);
  EXPECT_EQ(noNormals.rangeText(std::nullopt, std::nullopt), std::nullopt);
  noNormals.codes.clear();
  EXPECT_EQ(noNormals.problemWith("Scanty"), std::nullopt);  // no answers listed: any answer
}

TEST(LabFlagsTest, LinesReadBackAsWritten) {
  const LabLine line{"K", "Potassium", "numeric", "7.1", "mmol/L", LabFlag::criticalHigh, "3.5 - 5.0", true};
  // The dumped text is compared whole, so the order of the keys counts too.
  EXPECT_EQ(dumpJson(line.toJson()),
            R"({"component_id":"K","name":"Potassium","result_type":"numeric","value":"7.1","unit":"mmol/L",)"
            R"("flag":"critical_high","range":"3.5 - 5.0","range_reviewed":true})");
  EXPECT_EQ(LabLine::fromJson(line.toJson()), line);
  // Reading a line is lenient where reading a component throws: an unknown flag becomes none, the
  // number 1 is not taken as true, and a numeric unit is dropped.
  const LabLine bare = LabLine::fromJson(parseJson(R"({"flag": "sky_high", "range_reviewed": 1, "unit": 5})"));
  EXPECT_EQ(bare, (LabLine{std::nullopt, "", "text", "", std::nullopt, LabFlag::none, std::nullopt, false}));
  EXPECT_EQ(dumpJson(LabLine{}.toJson()),
            R"({"component_id":null,"name":"","result_type":"text","value":"","unit":null,"flag":"none",)"
            R"("range":null,"range_reviewed":false})");
}

}  // namespace
}  // namespace morvanta
