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
