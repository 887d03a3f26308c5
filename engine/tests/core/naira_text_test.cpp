/*
 * Pins the wording of money amounts with one table, pairing a count of kobo with its full form
 * from formatNaira and its brief form from formatNairaShort. The brief form drops ".00" from whole
 * naira and otherwise equals the full one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/format.h"

namespace morvanta {
namespace {

// Every screen, sentence and print writes money through these two.
TEST(NairaText, GroupsWholeNairaAndKeepsTheKoboWhereThereAreAny) {
  struct Case {
    std::int64_t kobo;
    std::string full;
    std::string brief;
  };
  // A naira is 100 kobo, so 123456 reads 1,234.56, and the minus goes before the currency sign.
  // INT64_MIN has no positive counterpart in 64 bits: negating it as a signed value would
  // overflow.
  for (const Case& c : std::vector<Case>{{0, "₦0.00", "₦0"},
                                         {5, "₦0.05", "₦0.05"},
                                         {99, "₦0.99", "₦0.99"},
                                         {100, "₦1.00", "₦1"},
                                         {150, "₦1.50", "₦1.50"},
                                         {100000, "₦1,000.00", "₦1,000"},
                                         {500000, "₦5,000.00", "₦5,000"},
                                         {123456, "₦1,234.56", "₦1,234.56"},
                                         {100000000, "₦1,000,000.00", "₦1,000,000"},
                                         {123456789, "₦1,234,567.89", "₦1,234,567.89"},
                                         {99999999, "₦999,999.99", "₦999,999.99"},
                                         {-150, "-₦1.50", "-₦1.50"},
                                         {-500000, "-₦5,000.00", "-₦5,000"},
                                         {INT64_MIN, "-₦92,233,720,368,547,758.08", "-₦92,233,720,368,547,758.08"}}) {
    EXPECT_EQ(formatNaira(c.kobo), c.full) << c.kobo;
    EXPECT_EQ(formatNairaShort(c.kobo), c.brief) << c.kobo;
  }
}

}  // namespace
}  // namespace morvanta
