// A session's stored lines read back: the lines, or a type error.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "immunisation/immunisation_service.h"

namespace morvanta {
namespace {

// Turns a stored list into one string for comparison. Fields are joined by single spaces, so three
// empty ones leave four spaces before the quantity. Only TypeError is caught; another exception
// would fail the test.
std::string decoded(const std::string& stored) {
  try {
    std::string out;
    for (const VaccineLine& l : ImmunisationService::lines(stored)) {
      out += (out.empty() ? "" : "; ") + l.batchId + " " + l.drugId + " " + l.batchNumber + " " + l.expiresOn + " " +
             std::to_string(l.quantity);
    }
    return out;
  } catch (const TypeError&) {
    return "type error";
  }
}

TEST(VaccineLinesTest, StoredTextAsLinesOrATypeError) {
  // In the third row 3.9 is cut to 3, the entries "x" and 7 are skipped, and a null drug or a
  // missing quantity reads as empty or 0. A batch_id must be present as a string.
  // 9223372036854775808 is one more than a signed 64-bit integer holds.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"([{"batch_id":"B-1","drug_id":"DR-BCG","batch_number":"L1","expires_on":"2026-12-31","quantity":20}])",
       "B-1 DR-BCG L1 2026-12-31 20"},
      {"[]", ""},
      {R"([{"quantity":3.9,"batch_id":"B-1"},"x",7,{"batch_id":"B-2","drug_id":null}])", "B-1    3; B-2    0"},
      {R"({"batch_id":"B-1"})", "type error"},
      {"not json", "type error"},
      {R"([{"quantity":1}])", "type error"},
      {R"([{"batch_id":5}])", "type error"},
      {R"([{"batch_id":"B-1","drug_id":9}])", "type error"},
      {R"([{"batch_id":"B-1","quantity":"3"}])", "type error"},
      {R"([{"batch_id":"B-1","quantity":1000000001}])", "type error"},
      {R"([{"batch_id":"B-1","quantity":9223372036854775808}])", "type error"},
      {R"([{"batch_id":"B-1","quantity":1e300}])", "type error"},
  };
  for (const auto& [stored, expected] : cases) EXPECT_EQ(decoded(stored), expected) << stored;
}

}  // namespace
}  // namespace morvanta
