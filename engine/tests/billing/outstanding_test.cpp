/*
 * Checks how the billing service works out what a patient owes and how money is spread over it,
 * mostly by asking one question through several look-ups and demanding one answer. The first two
 * tests build charges, payments and discounts through the service, so the expected sums follow
 * from the catalogue prices. The last writes random rows straight into the tables and takes the
 * one-patient account as the yardstick for the batched accounts and the list of patients who may
 * owe. Those rows bypass the projector, so the amounts it keeps are rebuilt before the look-ups
 * that read them.
 */
#include <algorithm>
#include <random>

#include "billing/billing_projector.h"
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
  // Raised second but given the smaller id, with the clock standing still in between, so the
  // expected order a, b can't come from the order of raising.
  const std::string a = m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-PCM", std::nullopt, "V-1", 1,
                                                 std::nullopt, std::string("CH-A")).chargeId;
  m.clock.advance(std::chrono::seconds(1));
  // The clock has moved a second, so this charge sorts last on time although it belongs to another
  // visit.
  const std::string later = m.billing.raiseCharge("V-2", "SVC-CONS", kCashier).chargeId;
  // Priced by the scheme's tariff, so it is not the patient's own debt and must stay out of the
  // list; the cancelled charge below must stay out too.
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
  // 300000 clears 25000 and 250000, and the 25000 left goes on the newest charge. 900000 exceeds
  // the 775000 owed, so the allocations stop at the debts and 125000 is left unplaced.
  for (const auto& c : cases) EXPECT_EQ(BillingService::oldestFirst(items, c.amount), c.allocations) << c.amount;
  items[1].paidKobo = 250000;  // a paid item is passed over
  // With b cleared, 30000 pays the 25000 on a, and the remaining 5000 skips to the newest charge
  // without an empty allocation for b.
  EXPECT_EQ(BillingService::oldestFirst(items, 30000), (std::vector<Allocation>{{a, 25000}, {later, 5000}}));
  selfPay = false;
}

// Every way money reaches a charge, asked for by patient, by visit, by
// charge and as the pay-first check: each look-up runs its own query.
TEST_F(BillingTest, WhatEachChargeOwesIsTheSameHoweverItIsAsked) {
  m.numbers.addBlock("receipt", 1, 1000, "HUB");
  // U-CASH is named below as the authoriser of the void, so the role has to carry this permission
  // before the receipt is voided.
  m.role("TILL", {"billing.receipt.authorise_void"});
  m.staff("U-CASH", "Chidi Eze", {"TILL"});
  m.visit("V-2", "P-1");
  // Moving the clock before each raise gives every charge its own instant, which fixes the order
  // of the expected rows below to the order of raising.
  auto raise = [&](const std::string& visit, const std::string& service, std::int64_t quantity = 1) {
    m.clock.advance(std::chrono::seconds(1));
    return m.billing.raiseCharge(visit, service, kCashier, quantity).chargeId;
  };
  const std::string partPaid = raise("V-1", "SVC-CONS");
  const std::string payVoided = raise("V-1", "SVC-FBC");  // pay-first, and what paid it was voided
  const std::string drawn = raise("V-2", "SVC-FBC");      // pay-first, paid from a deposit
  const std::string waived = raise("V-2", "SVC-PCM");     // pay-first, discounted in full
  const std::string pendingOff = raise("V-2", "SVC-CONS", 2);
  // Allocations are passed explicitly, so the test decides which charge a payment lands on instead
  // of relying on the oldest-first spread.
  const auto pay = [&](std::int64_t amount, std::vector<Allocation> allocations) {
    return m.billing.takePayment("P-1", kCashier, amount, "pos", std::nullopt, {.allocations = std::move(allocations)})
        .receiptId;
  };
  pay(200000, {{partPaid, 200000}});
  // The payment is voided after it was allocated, so its allocation must stop counting: the charge
  // goes back to owing its full 250000.
  run(m.billing.voidReceipt(pay(250000, {{payVoided, 250000}}), kCashier, "U-CASH", "Wrong patient"));
  // Had this been spread over the open charges, partPaid would show more than 200000 paid in the
  // expected rows.
  pay(100000, {});  // credit on account, refunded
  run(m.billing.refund("P-1", kCashier, 100000, "U-CASH", "pos", "Overpaid", std::nullopt));
  m.billing.takeDeposit("P-1", kCashier, 250000, "pos", std::nullopt);
  // The deposit taken just above is the patient's single one, so position 0 is that deposit, and
  // its 250000 covers the charge exactly.
  m.billing.drawDeposit(m.billing.depositsOf("P-1").at(0).depositId, kCashier, 250000, drawn);
  m.billing.applyDiscount(waived, kCashier, 25000, "Waived");
  m.billing.applyDiscount(pendingOff, kCashier, 600000, "Hardship");  // above the threshold: it waits

  // Lists the sums beside the charge id, so one vector comparison checks the amounts, the order
  // and that no charge is missing or extra.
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
  // A pending discount is reported but not subtracted: two consultations at 500000 still owe
  // 1000000 with 600000 waiting. Charges that owe nothing, such as the drawn and waived ones, are
  // still listed while they are open.
  EXPECT_EQ(owed(items), (std::vector<Owed>{{partPaid, 200000, 0, 0, 300000},
                                            {payVoided, 0, 0, 0, 250000},
                                            {drawn, 250000, 0, 0, 0},
                                            {waived, 0, 25000, 0, 0},
                                            {pendingOff, 0, 0, 600000, 1000000}}));
  std::map<std::string, std::vector<OutstandingItem>> byVisit;
  std::set<std::string> owingFirst;
  for (const auto& item : items) {
    // Compares the whole item, not just the balance, so the look-up by charge must agree on paid,
    // discounted and pending amounts as well.
    EXPECT_EQ(m.billing.item(item.charge), item) << item.charge.chargeId;
    // Appending in list order keeps each visit's items oldest first, which the comparison with the
    // look-up by visit depends on.
    byVisit[item.charge.visitId].push_back(item);
    if (item.charge.payBeforeService && item.outstandingKobo() > 0) owingFirst.insert(item.charge.visitId);
  }
  for (const auto& [visit, ofVisit] : byVisit) EXPECT_EQ(m.billing.outstandingItems("P-1", visit), ofVisit) << visit;
  // V-1 owes a pay-first charge because its payment was voided. V-2 still owes 1000000, but on a
  // charge that is not pay-first, and its two pay-first charges are settled.
  EXPECT_EQ(owingFirst, (std::set<std::string>{"V-1"}));
  EXPECT_EQ(m.billing.unpaidVisits({"V-1", "V-2"}), owingFirst);
}

TEST_F(BillingTest, UnpaidVisitsOweAPayFirstCharge) {
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-FBC", 100000, "2026-01-01");
  for (const char* v : {"V-PAID", "V-DISC", "V-GONE", "V-HMO", "V-CONS", "V-OWES"}) m.visit(v, "P-1");
  // The loop has already made this visit without a scheme; it is given one here, before its charge
  // is raised, so that the charge is priced for the scheme.
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  const std::string paid = m.billing.raiseCharge("V-PAID", "SVC-FBC", kCashier).chargeId;
  const std::string discounted = m.billing.raiseCharge("V-DISC", "SVC-FBC", kCashier).chargeId;
  m.billing.cancelCharge(m.billing.raiseCharge("V-GONE", "SVC-FBC", kCashier).chargeId, kCashier, "Not done");
  m.billing.raiseCharge("V-HMO", "SVC-FBC", kCashier);
  m.billing.raiseCharge("V-CONS", "SVC-CONS", kCashier);  // not pay-first
  m.billing.raiseCharge("V-OWES", "SVC-PCM", kCashier);
  // Written as a bare row for the full 250000 price, with no deposit taken in this test, so the
  // draw-down alone has to settle the charge.
  m.db->prepare("INSERT INTO deposit_drawdowns (event_id, deposit_id, charge_id, amount_kobo, drawn_at) "
                "VALUES ('EV-D', 'D-1', ?, 250000, '2026-03-04T05:00:00.000Z')")
      .bind(1, paid)
      .run();
  // The status matters: a discount still pending would leave the charge owing and V-DISC in the
  // result.
  m.db->prepare("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, applied_at, "
                "applied_event_id) VALUES ('DC-1', ?, 250000, 'Waived', 'authorised', 'U', "
                "'2026-03-04T05:00:00.000Z', 'EV-DC')")
      .bind(1, discounted)
      .run();
  // A visit given twice is reported once, and a blank id or a visit with no charges is passed
  // over.
  EXPECT_EQ(m.billing.unpaidVisits({"V-PAID", "V-DISC", "V-GONE", "V-HMO", "V-CONS", "V-OWES", "V-OWES", "", "V-NONE"}),
            (std::set<std::string>{"V-OWES"}));
  EXPECT_TRUE(m.billing.unpaidVisits({}).empty());
  EXPECT_TRUE(m.billing.unpaidVisits({"", ""}).empty());
  // More visits than one query binds.
  std::vector<std::string> many(1200, "V-X");
  // Makes the ids distinct, V-X0 to V-X1199, so that removing duplicates can't shrink the list
  // back into a single query.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] += std::to_string(i);
  // Put last so that it is found only if the final batch of ids is queried too.
  many.push_back("V-OWES");
  EXPECT_EQ(m.billing.unpaidVisits(many), (std::set<std::string>{"V-OWES"}));
  selfPay = false;  // rows stand in for draw-downs and discounts
}

}  // namespace
}  // namespace morvanta

namespace morvanta {
namespace {

// Random billing rows for more patients than one slice holds: every kind of
// record the account sums, in every state, with times that collide.
TEST(BatchedAccounts, EachIsExactlyThePatientsOwnAccount) {
  test::MoneyEngine m;
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // The engine is shared by the three seeds, so the rows of the one before are cleared;
    // otherwise the same ids would be written again and old money would count.
    m.db->exec("DELETE FROM charges; DELETE FROM receipts; DELETE FROM receipt_allocations; DELETE FROM deposits; "
               "DELETE FROM deposit_drawdowns; DELETE FROM refunds; DELETE FROM discounts");
    // The seed is traced above, so a failure names the run that produced it.
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Three days by three hours gives just nine instants, so equal times are common and ordering
    // has to fall back on something other than time.
    const auto at = [&] { return "2026-03-0" + std::to_string(1 + pick(3)) + "T0" + std::to_string(pick(3)) + ":00:00Z"; };
    constexpr int kPatients = 620;
    std::vector<std::string> patients;
    m.db->transaction([&] {
      for (int p = 0; p < kPatients; ++p) {
        const std::string patient = "P-" + std::to_string(1000 + p);
        patients.push_back(patient);
        std::vector<std::string> charges;
        // Draws nought to three charges, so some patients have none, and the blocks below must
        // cope with an empty list.
        for (int c = pick(4); c > 0; --c) {
          const std::string id = patient + "-C" + std::to_string(c);
          static const char* const kStatus[] = {"open", "open", "open", "cancelled", "suppressed"};
          // About one charge in six is priced by the scheme and one in eight has a blank time.
          // Prices run from 1000 to 9000 with a quantity of one to three.
          m.db->prepare("INSERT INTO charges (charge_id, visit_id, patient_id, service_id, tariff_schedule_id, "
                        "price_kobo, quantity, description, status, raised_by, raised_at, raised_event_id, "
                        "updated_at) VALUES (?, '', ?, 'SVC', ?, ?, ?, '', ?, 'U', ?, ?, '')")
              .bindAll(id, patient, pick(6) == 0 ? std::optional<std::string>("SCH-HMO") : std::nullopt,
                       1000 * (1 + pick(9)), 1 + pick(3), kStatus[pick(5)], pick(8) == 0 ? "" : at(), id + "-EV")
              .run();
          charges.push_back(id);
          // Discounts of 0 to 1500 are not held to the price, so a charge of 1000 can have more
          // taken off than it costs.
          if (pick(3) == 0) {
            m.db->prepare("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, "
                          "applied_at, applied_event_id) VALUES (?, ?, ?, 'R', ?, 'U', ?, ?)")
                .bindAll(id + "-D", id, 500 * pick(4), pick(2) == 0 ? "authorised" : "pending", at(), id + "-DEV")
                .run();
          }
        }
        for (int r = pick(4); r > 0; --r) {
          const std::string id = patient + "-R" + std::to_string(r);
          const std::int64_t amount = 1000 * pick(12);
          // Unallocated credit is normally 0 to 2000, but about one receipt in twenty gets 2500
          // less, so it falls between -2500 and -500. Those rows exercise the rule about credit
          // below nothing further down.
          m.db->prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, "
                        "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
                        "VALUES (?, ?, ?, 'cash', ?, ?, ?, 'U', ?, '', ?)")
              .bindAll(id, id, patient, amount, 500 * (pick(5) - (pick(20) == 0 ? 5 : 0)),
                       pick(5) == 0 ? "voided" : "issued",
                       pick(8) == 0 ? "" : at(), id + "-EV")
              .run();
          // The empty test must come first: choosing among no charges would take a remainder by
          // zero.
          if (!charges.empty() && pick(2) == 0) {
            m.db->prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, ?)")
                .bindAll(id, charges[static_cast<std::size_t>(pick(static_cast<int>(charges.size())))],
                         1000 * pick(6))
                .run();
          }
          if (pick(4) == 0) {  // the receipt of a deposit, drawn and refunded against
            m.db->prepare("INSERT INTO deposits (deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, "
                          "taken_at, event_id) VALUES (?, ?, ?, 'cash', ?, 'U', ?, ?)")
                .bindAll(id + "-DEP", patient, amount, id, pick(8) == 0 ? "" : at(), id + "-DEPEV")
                .run();
            // Takes the patient's first charge whatever its status, so draw-downs also land on
            // cancelled, suppressed and scheme charges.
            if (!charges.empty() && pick(2) == 0) {
              m.db->prepare("INSERT INTO deposit_drawdowns (event_id, deposit_id, charge_id, amount_kobo, drawn_at) "
                            "VALUES (?, ?, ?, ?, ?)")
                  .bindAll(id + "-DD", id + "-DEP", charges.front(), 500 * pick(4), at())
                  .run();
            }
          }
          // About half of these refunds name the receipt, which may be a deposit's own, and the
          // rest are against the patient alone.
          if (pick(3) == 0) {
            m.db->prepare("INSERT INTO refunds (refund_id, patient_id, amount_kobo, method, reason, authorised_by, "
                          "receipt_id, paid_by, paid_at, event_id) VALUES (?, ?, ?, 'cash', 'R', 'U', ?, 'U', ?, ?)")
                .bindAll(id + "-F", patient, 100 * pick(5), pick(2) == 0 ? std::optional<std::string>(id) : std::nullopt,
                         pick(8) == 0 ? "" : at(), id + "-FEV")
                .run();
          }
        }
      }
    });
    // An id given twice, and one with no rows at all.
    patients.push_back("P-1003");
    patients.push_back("P-NOBODY");
    const std::vector<PatientAccount> batched = m.billing.accounts(patients);
    // Results are matched to ids by position, so the repeated id must keep its place and the
    // unknown one must still yield an account; a shorter result would make the loop read past its
    // end.
    ASSERT_EQ(batched.size(), patients.size());
    int owing = 0;
    for (std::size_t i = 0; i < patients.size(); ++i) {
      EXPECT_EQ(batched[i], m.billing.account(patients[i])) << patients[i];
      if (batched[i].balanceKobo() > 0) ++owing;
    }
    // Guards against a hollow pass, where the accounts agree because hardly anybody owes.
    EXPECT_GT(owing, 50);

    // Whoever is left out of those who may owe owes nothing on any charge
    // and holds no credit below nothing.
    BillingProjector::weighEveryCharge(*m.db);  // the rows were written past the projector
    const std::vector<std::string> mayOwe = m.billing.patientsWhoMayOwe();
    int left = 0;
    for (const std::string& patient : m.billing.patientsWithOpenCharges()) {
      // A binary search needs the ids sorted, so the order in which the service returns them is
      // part of what is relied on here.
      if (std::binary_search(mayOwe.begin(), mayOwe.end(), patient)) continue;
      ++left;
      const PatientAccount a = m.billing.account(patient);
      for (const OutstandingItem& item : a.items) EXPECT_EQ(item.outstandingKobo(), 0) << patient;
      // The two credits are weighed together, so a shortfall in one may be covered by the other. A
      // patient whose sum is negative has to be among those who may owe.
      EXPECT_GE(addAmounts(a.unallocatedKobo, a.walletKobo), 0) << patient;
    }
    EXPECT_GT(left, 20);

    // Read together, the patients who may owe and their owed accounts, which read
    // what each charge owes as kept: the same charges owed, credit and events as
    // the accounts summed from the rows.
    const auto summedOf = [](const PatientAccount& a) {
      OwedAccount summed{{}, a.unallocatedKobo, a.walletKobo, a.eventIds};
      for (const OutstandingItem& item : a.items) {
        // Cleared charges are dropped, and the rest are reduced to the time raised and the amount
        // still owed.
        if (item.outstandingKobo() >= 1) summed.owed.push_back({item.charge.raisedAt, item.outstandingKobo()});
      }
      return summed;
    };
    int partly = 0;
    for (const PatientAccount& a : batched) {
      for (const OutstandingItem& item : a.items) {
        // Counts charges that still owe after some payment or discount, where a kept amount that
        // merely repeated the price would be wrong. For example, 6000 less a 500 discount owes
        // 5500.
        if (item.outstandingKobo() >= 1 && item.paidKobo + item.discountedKobo > 0) ++partly;
      }
    }
    EXPECT_GT(partly, 20);
    const OwedAccounts together = m.billing.owedAccountsOfWhoMayOwe();
    EXPECT_EQ(together.patientIds, mayOwe);
    ASSERT_EQ(together.accounts.size(), mayOwe.size());
    for (std::size_t i = 0; i < mayOwe.size(); ++i) {
      EXPECT_EQ(together.accounts[i], summedOf(m.billing.account(mayOwe[i]))) << mayOwe[i];
    }
  }
}

}  // namespace
}  // namespace morvanta
