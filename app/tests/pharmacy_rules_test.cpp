/*
 * Checks the pharmacy's rules for typed text, expiry colours, totals and refusals as plain
 * functions, with no host, database or widget. Most tests run a table of inputs beside the
 * expected results, with cases placed on both sides of each limit. Dates and money are compared in
 * the app's own display format.
 */
#include <gtest/gtest.h>

#include "core/format.h"
#include "features/pharmacy/pharmacy_rules.h"
#include "shell/status_colours.h"

namespace morvanta {
namespace {

// Month and year alone mean the last day of that month: 2/2028 gives the 29th, a leap year, and
// 2/2027 the 28th.
TEST(PharmacyRules, TheExpiryTypedOnAPackIsReadAsADay) {
  struct Case {
    const char* typed;
    const char* sent;
  };
  // A month out of range rolls into the next or previous year: 13/2027 becomes January 2028 and
  // 0/2027 December 2026. Text that fits no pattern, such as a two-digit year, goes on as typed.
  const Case cases[] = {
      {"6/2027", "2027-06-30"},   {"12/2027", "2027-12-31"},  {"2/2028", "2028-02-29"}, {"2/2027", "2027-02-28"},
      {"5.3.2028", "2028-03-05"}, {"05-03/2028", "2028-03-05"}, {"13/2027", "2028-01-31"}, {"0/2027", "2026-12-31"},
      {" 30/06/2027 ", "2027-06-30"}, {"31/2/2027", "2027-02-31"},  // not checked here: the service refuses it
      {"2028-03-05", "2028-03-05"}, {"June 2027", "June 2027"},   {"6/27", "6/27"},       {"123/2027", "123/2027"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expiryFromTyped(c.typed), c.sent) << c.typed;
}

TEST(PharmacyRules, ThePillColoursAndTextsByDaysToExpiry) {
  struct Case {
    std::int64_t days;
    Argb colour;
    bool clock;
  };
  // The limits are inclusive: up to 30 days is red, 31 to 90 amber, and from 91 slate without the
  // clock.
  const Case cases[] = {{-1, status::red, true},    {0, status::red, true},     {30, status::red, true},
                        {31, status::amber, true},  {90, status::amber, true},  {91, status::slate, false}};
  const std::string date = formatDateOnly("2027-06-30");
  for (const Case& c : cases) {
    const ExpiryLook look = expiryLook("2027-06-30", c.days);
    EXPECT_EQ(look.colour, c.colour) << c.days;
    EXPECT_EQ(look.clock, c.clock) << c.days;
  }
  EXPECT_EQ(expiryLook("2027-06-30", -1).text, "Expired " + date);
  // On its last day a pack is red but not yet worded as expired; that starts at -1.
  EXPECT_EQ(expiryLook("2027-06-30", 0).text, date + " \u00B7 0 days");
  EXPECT_EQ(expiryLook("2027-06-30", 91).text, date + " \u00B7 91 days");
  // A foreign row whose expiry is not a date shows it as stored, red, without days.
  EXPECT_EQ(expiryLook("soon", std::nullopt), (ExpiryLook{"soon", status::red, false}));
}

TEST(PharmacyRules, TypedNumbersReadExactlyAndTotalsNeverWrap) {
  // 12 × ₦50.00, and letters, which count as 0.
  EXPECT_EQ(formatNaira(*checkedTimes(5000, wholeOrZero("12"))), "\u20A6600.00");
  // 5000 kobo times 0 still gives a total, so the dialog can show a sum while the text is not a
  // number.
  EXPECT_EQ(formatNaira(*checkedTimes(5000, wholeOrZero("twelve"))), "\u20A60.00");
  struct Case {
    const char* typed;
    std::optional<std::int64_t> whole;
    std::optional<std::int64_t> count;
  };
  // wholeTyped trims spaces and takes a sign, while countTyped also wants at least 1: "0" is a
  // whole number but no count. Twenty nines do not fit in 64 bits and give nothing, not a clipped
  // value.
  const Case cases[] = {{"12", 12, 12},         {" 7 ", 7, 7},      {"-2", -2, std::nullopt}, {"0", 0, std::nullopt},
                        {"1.5", {}, {}},        {"1e3", {}, {}},    {"twelve", {}, {}},       {"", {}, {}},
                        {"99999999999999999999", {}, {}},           {"+3", 3, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(wholeTyped(c.typed), c.whole) << c.typed;
    EXPECT_EQ(countTyped(c.typed), c.count) << c.typed;
  }
  EXPECT_EQ(checkedTimes(INT64_MAX / 2, 3), std::nullopt);
  // 12 × 5000 + 3 × 100 = 60300.
  EXPECT_EQ(checkedValue({{12, 5000}, {3, 100}}), 60300);
  // Each product fits by itself, and two of them add up to INT64_MAX - 1. It is the third addition
  // that overflows, so the sum has to be checked as well as the products.
  EXPECT_EQ(checkedValue({{INT64_MAX / 2, 1}, {INT64_MAX / 2, 1}, {INT64_MAX / 2, 1}}), std::nullopt);
  // Lines left empty, at zero or unreadable are dropped, and the rest keep their order.
  EXPECT_EQ(picksTyped({{"B-1", "4"}, {"B-2", ""}, {"B-3", "0"}, {"B-4", "x"}, {"B-5", "2"}}),
            (std::vector<BatchPick>{{"B-1", 4}, {"B-5", 2}}));
}

TEST(PharmacyRules, WhatRemainsAndWhereARefusalShows) {
  Prescription p;
  p.quantity = 10;
  // Nothing is priced yet, so the prescribed 10 is the measure. Once 6 are priced it is 6 - 2 = 4,
  // and with 9 handed over 6 - 9 is held at 0.
  EXPECT_EQ(remainingOf(p), 10);
  p.pricedQuantity = 6;
  p.dispensedQuantity = 2;
  EXPECT_EQ(remainingOf(p), 4);
  p.dispensedQuantity = 9;
  EXPECT_EQ(remainingOf(p), 0);
  EXPECT_TRUE(onErrorLine({}, {"quantity"}));
  EXPECT_TRUE(onErrorLine({{"store_id", "Choose a store."}}, {"quantity", "witness_pin"}));
  // One field that the dialog shows is enough to keep the refusal off the error line, even though
  // store_id has no place there.
  EXPECT_FALSE(onErrorLine({{"store_id", "x"}, {"quantity", "y"}}, {"quantity"}));
  EXPECT_EQ(batchesText(1, true), "1 batch is");
  EXPECT_EQ(batchesText(2, true), "2 batches are");
  EXPECT_EQ(batchesText(1), "1 batch");
}

}  // namespace
}  // namespace morvanta
