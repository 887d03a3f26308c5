#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;

TEST_F(BillingTest, OutstandingItemsAreThePatientsOwnOpenChargesOldestFirst) {
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  m.visit("V-2", "P-1");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  // Two charges at one instant are taken in charge-id order.
  const std::string b = m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-FBC", std::nullopt, "V-1", 1,
                                                 std::nullopt, std::string("CH-B")).chargeId;
  const std::string a = m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-PCM", std::nullopt, "V-1", 1,
                                                 std::nullopt, std::string("CH-A")).chargeId;
  m.clock.advance(std::chrono::seconds(1));
  const std::string later = m.billing.raiseCharge("V-2", "SVC-CONS", kCashier).chargeId;
  m.billing.raiseCharge("V-HMO", "SVC-CONS", kCashier);
  m.billing.cancelCharge(m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId, kCashier, "Twice");

  auto ids = [](const std::vector<OutstandingItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.charge.chargeId);
    return out;
  };
  std::vector<OutstandingItem> items = m.billing.outstandingItems("P-1");
  EXPECT_EQ(ids(items), (std::vector<std::string>{a, b, later}));
  EXPECT_EQ(ids(m.billing.outstandingItems("P-1", std::string("V-2"))), (std::vector<std::string>{later}));

  // 25000 + 250000 + 500000 owed.
  struct Case {
    std::int64_t amount;
    std::vector<Allocation> allocations;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {10000, {{a, 10000}}},
      {300000, {{a, 25000}, {b, 250000}, {later, 25000}}},
      {900000, {{a, 25000}, {b, 250000}, {later, 500000}}},
  };
  for (const auto& c : cases) EXPECT_EQ(BillingService::oldestFirst(items, c.amount), c.allocations) << c.amount;
  items[1].paidKobo = 250000;  // a paid item is passed over
  EXPECT_EQ(BillingService::oldestFirst(items, 30000), (std::vector<Allocation>{{a, 25000}, {later, 5000}}));
  selfPay = false;
}

// Every way money reaches a charge, asked for by patient, by visit, by
// charge and as the pay-first check: each look-up runs its own query.
TEST_F(BillingTest, WhatEachChargeOwesIsTheSameHoweverItIsAsked) {
  m.numbers.addBlock("receipt", 1, 1000, "HUB");
  m.role("TILL", {"billing.receipt.authorise_void"});
  m.staff("U-CASH", "Chidi Eze", {"TILL"});
  m.visit("V-2", "P-1");
  auto raise = [&](const std::string& visit, const std::string& service, std::int64_t quantity = 1) {
    m.clock.advance(std::chrono::seconds(1));
    return m.billing.raiseCharge(visit, service, kCashier, quantity).chargeId;
  };
  const std::string partPaid = raise("V-1", "SVC-CONS");
  const std::string payVoided = raise("V-1", "SVC-FBC");  // pay-first, and what paid it was voided
  const std::string drawn = raise("V-2", "SVC-FBC");      // pay-first, paid from a deposit
  const std::string waived = raise("V-2", "SVC-PCM");     // pay-first, discounted in full
  const std::string pendingOff = raise("V-2", "SVC-CONS", 2);
  const auto pay = [&](std::int64_t amount, std::vector<Allocation> allocations) {
    return m.billing.takePayment("P-1", kCashier, amount, "pos", std::nullopt, {.allocations = std::move(allocations)})
        .receiptId;
  };
  pay(200000, {{partPaid, 200000}});
  run(m.billing.voidReceipt(pay(250000, {{payVoided, 250000}}), kCashier, "U-CASH", "Wrong patient"));
  pay(100000, {});  // credit on account, refunded
  run(m.billing.refund("P-1", kCashier, 100000, "U-CASH", "pos", "Overpaid", std::nullopt));
  m.billing.takeDeposit("P-1", kCashier, 250000, "pos", std::nullopt);
  m.billing.drawDeposit(m.billing.depositsOf("P-1").at(0).depositId, kCashier, 250000, drawn);
  m.billing.applyDiscount(waived, kCashier, 25000, "Waived");
  m.billing.applyDiscount(pendingOff, kCashier, 600000, "Hardship");  // above the threshold: it waits

  struct Owed {
    std::string chargeId;
    std::int64_t paid, discounted, pending, outstanding;
    bool operator==(const Owed&) const = default;
  };
  const auto owed = [](const std::vector<OutstandingItem>& items) {
    std::vector<Owed> out;
    for (const auto& i : items) {
      out.push_back({i.charge.chargeId, i.paidKobo, i.discountedKobo, i.pendingDiscountKobo, i.outstandingKobo()});
    }
    return out;
  };
  const std::vector<OutstandingItem> items = m.billing.outstandingItems("P-1");
  EXPECT_EQ(owed(items), (std::vector<Owed>{{partPaid, 200000, 0, 0, 300000},
                                            {payVoided, 0, 0, 0, 250000},
                                            {drawn, 250000, 0, 0, 0},
                                            {waived, 0, 25000, 0, 0},
                                            {pendingOff, 0, 0, 600000, 1000000}}));
  std::map<std::string, std::vector<OutstandingItem>> byVisit;
  std::set<std::string> owingFirst;
  for (const auto& item : items) {
    EXPECT_EQ(m.billing.item(item.charge), item) << item.charge.chargeId;
    byVisit[item.charge.visitId].push_back(item);
    if (item.charge.payBeforeService && item.outstandingKobo() > 0) owingFirst.insert(item.charge.visitId);
  }
  for (const auto& [visit, ofVisit] : byVisit) EXPECT_EQ(m.billing.outstandingItems("P-1", visit), ofVisit) << visit;
  EXPECT_EQ(owingFirst, (std::set<std::string>{"V-1"}));
  EXPECT_EQ(m.billing.unpaidVisits({"V-1", "V-2"}), owingFirst);
}

TEST_F(BillingTest, UnpaidVisitsOweAPayFirstCharge) {
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-FBC", 100000, "2026-01-01");
  for (const char* v : {"V-PAID", "V-DISC", "V-GONE", "V-HMO", "V-CONS", "V-OWES"}) m.visit(v, "P-1");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  const std::string paid = m.billing.raiseCharge("V-PAID", "SVC-FBC", kCashier).chargeId;
  const std::string discounted = m.billing.raiseCharge("V-DISC", "SVC-FBC", kCashier).chargeId;
  m.billing.cancelCharge(m.billing.raiseCharge("V-GONE", "SVC-FBC", kCashier).chargeId, kCashier, "Not done");
  m.billing.raiseCharge("V-HMO", "SVC-FBC", kCashier);
  m.billing.raiseCharge("V-CONS", "SVC-CONS", kCashier);  // not pay-first
  m.billing.raiseCharge("V-OWES", "SVC-PCM", kCashier);
  m.db->prepare("INSERT INTO deposit_drawdowns (event_id, deposit_id, charge_id, amount_kobo, drawn_at) "
                "VALUES ('EV-D', 'D-1', ?, 250000, '2026-03-04T05:00:00.000Z')")
      .bind(1, paid)
      .run();
  m.db->prepare("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, applied_at, "
                "applied_event_id) VALUES ('DC-1', ?, 250000, 'Waived', 'authorised', 'U', "
                "'2026-03-04T05:00:00.000Z', 'EV-DC')")
      .bind(1, discounted)
      .run();
  EXPECT_EQ(m.billing.unpaidVisits({"V-PAID", "V-DISC", "V-GONE", "V-HMO", "V-CONS", "V-OWES", "V-OWES", "", "V-NONE"}),
            (std::set<std::string>{"V-OWES"}));
  EXPECT_TRUE(m.billing.unpaidVisits({}).empty());
  EXPECT_TRUE(m.billing.unpaidVisits({"", ""}).empty());
  // More visits than one query binds.
  std::vector<std::string> many(1200, "V-X");
  for (std::size_t i = 0; i < many.size(); ++i) many[i] += std::to_string(i);
  many.push_back("V-OWES");
  EXPECT_EQ(m.billing.unpaidVisits(many), (std::set<std::string>{"V-OWES"}));
  selfPay = false;  // rows stand in for draw-downs and discounts
}

}  // namespace
}  // namespace morvanta
