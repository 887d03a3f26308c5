#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "finance/finance_service.h"
#include "finance_desk.h"
#include "refusals.h"

namespace morvanta {
namespace {

using test::expectMoneyInvariants;
using test::FinanceDesk;
using test::kCustodian;
using test::kHead;
using test::kRecorder;
using test::kSystem;
using test::refused;
using test::typesOf;
using Types = std::vector<std::string>;

constexpr const char* kNoCustodian =
    "No petty cash custodian is named for this facility. Ask the administrator to set one under Setup, Approvals & "
    "petty cash.";

struct PettyCashTest : ::testing::Test {
  FinanceDesk desk;
  FinanceService& finance = desk.finance;

  std::vector<EventEnvelope> spend(std::int64_t kobo, const Actor& actor = kCustodian) {
    return finance.spend("5450", actor, kobo, {}, "Detergent", "Market");
  }
  std::string lines(const EventEnvelope& journal) {
    std::string out;
    for (const Json& l : journal.payload()["lines"]) out += l.dump() + " ";
    return journal.payload()["memo"].get<std::string>() + ": " + out;
  }
};

TEST_F(PettyCashTest, AShortCountIsPostedAndTheTopUpBringsTheFloatBackToTheImprest) {
  desk.at("2026-03-04T10:00:00.000Z");
  const std::vector<EventEnvelope> issued = finance.issueFloat(kRecorder, 5000000, "cash");
  EXPECT_EQ(typesOf(issued), (Types{"pettycash.float_issued", "ledger.journal_posted"}));
  EXPECT_EQ(issued[0].payload()["custodian_user_id"], "U-CUST");
  EXPECT_EQ(desk.balanceOf("1020"), 5000000);
  expectMoneyInvariants(desk.m);

  EXPECT_EQ(typesOf(spend(1500000)), (Types{"pettycash.spent", "ledger.journal_posted"}));
  EXPECT_EQ(finance.pettyCash().expectedKobo, 3500000);
  EXPECT_EQ(finance.pettyCash().openSpends.at(0).ageDays, 0);
  expectMoneyInvariants(desk.m);

  // Retired at 23:30 UTC: the next day in Lagos.
  desk.at("2026-03-04T23:30:00.000Z");
  const std::vector<EventEnvelope> retired = finance.retire(kCustodian, 3450000);
  ASSERT_EQ(typesOf(retired), (Types{"pettycash.retired", "request.raised", "ledger.journal_posted"}));
  EXPECT_EQ(retired[0].payload()["variance_kobo"], -50000);
  EXPECT_EQ(retired[0].payload()["expected_kobo"], 3500000);
  EXPECT_EQ(retired[2].causationId(), retired[0].eventId());
  EXPECT_EQ(lines(retired[2]),
            "Petty cash short at retirement: {\"account_code\":\"5200\",\"debit_kobo\":50000,\"credit_kobo\":0} "
            "{\"account_code\":\"1020\",\"debit_kobo\":0,\"credit_kobo\":50000} ");
  const Json& topUp = retired[1].payload();
  EXPECT_EQ(topUp["amount_kobo"], 1550000);
  EXPECT_EQ(topUp["title"], "Petty cash back to ₦50,000");
  EXPECT_EQ(topUp["detail"], "1 spends of ₦15,000 retired; ₦34,500 in hand, short by ₦500.");
  EXPECT_EQ(topUp["retirement_id"], retired[0].payload()["retirement_id"]);
  EXPECT_EQ(desk.balanceOf("1020"), 3450000);
  EXPECT_TRUE(finance.pettyCash().openSpends.empty());
  expectMoneyInvariants(desk.m);

  const std::string request = topUp["request_id"];
  EXPECT_EQ(refused([&] { finance.retire(kCustodian, 3450000); }),
            "A top-up asked for on 2026-03-05 is not yet paid in. Retire again after it is.");
  EXPECT_EQ(refused([&] { finance.replenish(request, kRecorder, "cash"); }),
            "This top-up is waiting for approval. It is paid in once approved.");
  EXPECT_EQ(refused([&] { finance.decide(request, kCustodian, true, {}); }),
            "Chidi Obi cannot approve (finance.expense.approve).");
  finance.decide(request, kHead, true, {});

  FinanceDesk other("DEV-B");
  other.m.receive(desk.m.store->byAggregate("request", request));
  EXPECT_EQ(refused([&] { other.finance.replenish(request, kRecorder, "cash"); }),
            "A top-up is paid in on the machine it was asked on, so it is paid once. Pay it there.");
  EXPECT_EQ(refused([&] { finance.replenish(request, kRecorder, "till"); }),
            "Say where the money comes from. [source: Choose one.]");

  EXPECT_EQ(typesOf(finance.replenish(request, kRecorder, "bank")),
            (Types{"pettycash.replenished", "ledger.journal_posted"}));
  EXPECT_EQ(desk.balanceOf("1020"), 5000000);
  EXPECT_EQ(finance.item(request)->request.status, "paid");
  expectMoneyInvariants(desk.m);
  EXPECT_EQ(refused([&] { finance.replenish(request, kRecorder, "bank"); }), "This top-up was paid in.");

  // A count at the imprest: no variance, no top-up, no journal.
  const std::vector<EventEnvelope> even = finance.retire(kCustodian, 5000000);
  EXPECT_EQ(typesOf(even), (Types{"pettycash.retired"}));
  EXPECT_EQ(even[0].payload()["variance_kobo"], 0);
  EXPECT_TRUE(even[0].payload()["request_id"].is_null());
  EXPECT_EQ(even[0].payload()["spend_ids"], Json::array());
  expectMoneyInvariants(desk.m);

  // Over the imprest: the excess goes to 5200, still no top-up.
  const std::vector<EventEnvelope> over = finance.retire(kCustodian, 5010000);
  ASSERT_EQ(typesOf(over), (Types{"pettycash.retired", "ledger.journal_posted"}));
  EXPECT_EQ(over[1].payload()["memo"], "Petty cash over at retirement");
  EXPECT_EQ(desk.balanceOf("1020"), 5010000);
  expectMoneyInvariants(desk.m);
}

TEST_F(PettyCashTest, ChecksRefuseInOrder) {
  finance.issueFloat(kSystem, 100000, "bank");
  const std::string expense = desk.approvedExpense();
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {refused([&] { finance.issueFloat(kHead, 100, "cash"); }),
       "Halima Musa cannot issue petty cash (finance.expense.record)."},
      {refused([&] { finance.issueFloat(kRecorder, 0, "cash"); }), "Give the amount. [amount: More than nothing.]"},
      {refused([&] { finance.issueFloat(kRecorder, kMaxAmountKobo + 1, "cash"); }),
       std::string(kAmountTooLarge) + " [amount: " + kAmountTooLargeHint + "]"},
      {refused([&] { finance.issueFloat(kRecorder, 100, "card"); }),
       "Say where the money comes from. [source: Choose one.]"},
      {refused([&] { spend(100, kRecorder); }), "Only the custodian, Chidi Obi, may record a spend."},
      {refused([&] { finance.retire(kHead, 0); }), "Only the custodian, Chidi Obi, may retire petty cash."},
      {refused([&] { spend(0); }), "Give the amount. [amount: More than nothing.]"},
      {refused([&] { spend(kMaxAmountKobo + 1); }),
       std::string(kAmountTooLarge) + " [amount: " + kAmountTooLargeHint + "]"},
      {refused([&] { spend(100001); }),
       "The float holds ₦1,000 on this machine. Retire the spends and have it topped up first. [amount: At most "
       "₦1,000.]"},
      {refused([&] { finance.spend("1020", kCustodian, 100, {}, "Soap", "Market"); }),
       "Choose what kind of expense it is. [account: Choose one.]"},
      {refused([&] { finance.spend("5450", kCustodian, 100, {}, "Soap", " "); }), "Say who was paid. [payee: Who was paid.]"},
      {refused([&] { finance.spend("5450", kCustodian, 100, {}, std::nullopt, "Market"); }),
       "Say what it was for. [description: What it was for.]"},
      {refused([&] { finance.spend("5450", kCustodian, 100, {{Bytes(3, 1), "image/gif", ""}}, "Soap", "Market"); }),
       "Attach a JPEG, PNG or PDF."},
      {refused([&] { finance.retire(kCustodian, -1); }), "Give the cash counted in hand. [counted: What is in hand.]"},
      {refused([&] { finance.retire(kCustodian, kMaxAmountKobo + 1); }),
       std::string(kAmountTooLarge) + " [counted: " + kAmountTooLargeHint + "]"},
      {refused([&] { finance.replenish(expense, kRecorder, "cash"); }), "That is not a petty cash top-up."},
      {refused([&] { finance.replenish("RQ-NONE", kRecorder, "cash"); }),
       "That request is not on this machine yet. Sync, then try again."},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
  EXPECT_EQ(desk.blobCount(), 0);

  // A spend of the whole balance is taken; by the system too.
  EXPECT_EQ(typesOf(spend(100000, kSystem)), (Types{"pettycash.spent", "ledger.journal_posted"}));

  // No levels for top-ups: the retirement writes nothing at all.
  desk.rules(R"([{"role_id": "HEAD"}])", "[]");
  const std::int64_t events = desk.m.store->count();
  EXPECT_EQ(refused([&] { finance.retire(kCustodian, 0); }),
            "No approval levels are set for petty cash top-ups yet. Ask the administrator to set them under Setup, "
            "Approvals & petty cash.");
  EXPECT_EQ(desk.m.store->count(), events);
  // A count of nothing is a count.
  desk.rules(R"([{"role_id": "HEAD"}])", R"([{"role_id": "HEAD"}])");
  EXPECT_EQ(finance.retire(kCustodian, 0)[0].payload()["counted_kobo"], 0);
  expectMoneyInvariants(desk.m);

  // Not in use, or no custodian held here.
  desk.pettyCash("U-CUST", 5000000, false);
  EXPECT_EQ(refused([&] { finance.issueFloat(kRecorder, 100, "cash"); }), kNoCustodian);
  EXPECT_EQ(refused([&] { spend(100); }), kNoCustodian);
  EXPECT_EQ(refused([&] { finance.retire(kCustodian, 0); }), kNoCustodian);
  desk.pettyCash("U-NEW", 5000000, true);
  EXPECT_EQ(refused([&] { spend(100); }), "Only the custodian, named under Setup, may record a spend.");
}

TEST_F(PettyCashTest, ASpendWhoseJournalHasNotArrivedHoldsTheRetirementBack) {
  FinanceDesk other("DEV-B");
  const std::vector<EventEnvelope> issued = other.finance.issueFloat(kRecorder, 5000000, "cash");
  const std::vector<EventEnvelope> spent = other.finance.spend("5450", kCustodian, 200000, {}, "Soap", "Market");
  desk.m.receive(issued);
  desk.m.receive({spent[0]});
  EXPECT_EQ(finance.pettyCash().openSpends.size(), 1u);
  EXPECT_EQ(refused([&] { finance.retire(kCustodian, 4800000); }),
            "A spend from another machine has not fully arrived. Sync, then retire again.");
  EXPECT_EQ(desk.m.scalar("SELECT COUNT(*) FROM petty_cash_retirements"), 0);

  desk.m.receive({spent[1]});
  const std::vector<EventEnvelope> retired = finance.retire(kCustodian, 4800000);
  EXPECT_EQ(typesOf(retired), (Types{"pettycash.retired", "request.raised"}));
  EXPECT_EQ(retired[0].payload()["variance_kobo"], 0);
  EXPECT_EQ(retired[1].payload()["detail"], "1 spends of ₦2,000 retired; ₦48,000 in hand.");
  expectMoneyInvariants(desk.m);
}

TEST_F(PettyCashTest, AnOpenSpendAgesByLocalDays) {
  desk.at("2026-03-04T22:30:00.000Z");  // 23:30 in Lagos
  finance.issueFloat(kRecorder, 100000, "cash");
  spend(1000);
  desk.at("2026-03-07T23:30:00.000Z");  // 00:30 on the 8th
  const PettyCashState state = finance.pettyCash();
  ASSERT_EQ(state.openSpends.size(), 1u);
  EXPECT_EQ(state.openSpends[0].spend.spentOn, "2026-03-04");
  EXPECT_EQ(state.openSpends[0].ageDays, 4);
  EXPECT_EQ(state.openKobo(), 1000);
}

}  // namespace
}  // namespace morvanta
