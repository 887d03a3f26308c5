/*
 * Runs a patient's charges, discounts, receipts, deposits and refunds through billing, then checks
 * the statement line by line against the account. The two are separate views of the same events,
 * and the rule that ties them is that the statement's last running balance equals the account's
 * balance. That balance is charges less paid, discounts, unallocated money and wallet, so a
 * negative one is the patient's credit. The clock is moved between steps because the lines are
 * expected in order of time. A last test checks which receipts count as today's.
 */
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;

class StatementTest : public BillingTest {
 protected:
  // Called between steps so that each has its own time and the order of the statement never rests
  // on a tie.
  void later() { m.clock.advance(std::chrono::minutes(5)); }
  // Flattens each entry to kind, description, reference, debit, credit and running balance, so
  // that a failed comparison prints the whole statement. The event id is left out and is checked
  // apart where it matters.
  static std::vector<std::string> lines(const std::vector<StatementEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
      out.push_back(e.kind + " | " + e.description + " | " + e.reference + " | " + std::to_string(e.debit) + " | " +
                    std::to_string(e.credit) + " | " + std::to_string(e.balance));
    }
    return out;
  }
};

// A patient with no events gets an empty statement and an account of zeros, not an error.
TEST_F(StatementTest, APatientWithNothingHasAnAccountOfZeros) {
  PatientAccount a = m.billing.account("P-NONE");
  EXPECT_TRUE(a.items.empty());
  EXPECT_TRUE(a.eventIds.empty());
  EXPECT_EQ(std::tie(a.chargesKobo, a.paidKobo, a.discountsKobo, a.unallocatedKobo, a.walletKobo),
            std::make_tuple(0, 0, 0, 0, 0));
  EXPECT_EQ(a.balanceKobo(), 0);
  EXPECT_TRUE(m.billing.statement("P-NONE").empty());
}

TEST_F(StatementTest, TheStatementEndsOnTheAccountsBalance) {
  // A second visit of the same patient is priced by a scheme. Its 400000 must not reach the
  // patient's balance, though the consultation still gets a line with zero in both columns.
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  const RaisedCharge consult = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier);
  later();
  const RaisedCharge drugs = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier, 3);
  later();
  m.billing.raiseCharge("V-HMO", "SVC-CONS", kCashier);
  later();
  const RaisedCharge blood = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier);
  later();
  m.billing.applyDiscount(consult.chargeId, kCashier, 20000, "Staff relative");
  later();
  // With the threshold at 0, both discounts that follow wait for authorisation. The 20000 given
  // before the change already counts and is not reopened.
  m.billing.applySettings({{"discount_authorisation_threshold_kobo", 0}});
  const EventEnvelope waiting = m.billing.applyDiscount(drugs.chargeId, kCashier, 70000, "Hardship").front();
  const std::string pendingId = m.billing.applyDiscount(consult.chargeId, kCashier, 1000, "Later").front()
                                    .payload()["discount_id"];
  later();
  // Paid on the blood count, which is then cancelled by the hub: credit.
  m.billing.takePayment("P-1", kCashier, 250000, "pos", std::string("T-1"),
                        {std::vector<Allocation>{{blood.chargeId, 250000}}});
  later();
  m.billing.cancelCharge(blood.chargeId, Actor::system(), "Sample lost", true);
  later();
  // Allocated to the consultation by name, so this money counts as paid, while the 250000 above
  // has lost its charge and turns into unallocated credit.
  m.billing.takePayment("P-1", kCashier, 100000, "transfer", std::string("T-2"),
                        {std::vector<Allocation>{{consult.chargeId, 100000}}});
  later();
  // The package names C-GONE as suppressed before any such charge exists here. The charge raised
  // next under that id must then appear neither on the statement nor in the account, or both would
  // be 500000 higher.
  m.fromPortal("billing.package_applied", "PK-1",
               {{"package_charge_id", "C-PACK"}, {"suppressed_charge_ids", {"C-GONE"}}});
  m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-CONS", std::nullopt, "V-1", 1, std::nullopt,
                           std::string("C-GONE"));
  m.billing.correctBooks();

  std::vector<StatementEntry> s = m.billing.statement("P-1");
  // The running balance is 500000 + 75000 = 575000, then less 20000, 250000 and 100000, which
  // leaves 205000. The cancelled blood count keeps its line at zero, so the history still shows
  // it. Receipt numbers are provisional because this test adds no block of them.
  EXPECT_EQ(lines(s), (std::vector<std::string>{
                          "charge | Consultation |  | 500000 | 0 | 500000",
                          "charge | Paracetamol \u00D7 3 |  | 75000 | 0 | 575000",
                          "scheme | Consultation, with the scheme |  | 0 | 0 | 575000",
                          "charge | Full blood count (cancelled) |  | 0 | 0 | 575000",
                          "discount | Discount: Staff relative |  | 0 | 20000 | 555000",
                          "receipt | Receipt PROV-DEV-A-0001 (POS terminal), provisional | PROV-DEV-A-0001 | 0 | 250000 | 305000",
                          "receipt | Receipt PROV-DEV-A-0002 (Bank transfer), provisional | PROV-DEV-A-0002 | 0 | 100000 | 205000",
                      }))
      << "the pending discounts are not there";
  // The account reaches the same figure by another road: 575000 charged - 100000 paid - 20000
  // discount - 250000 unallocated = 205000.
  PatientAccount a = m.billing.account("P-1");
  EXPECT_EQ(a.balanceKobo(), s.back().balance);
  EXPECT_EQ(std::tie(a.chargesKobo, a.paidKobo, a.discountsKobo, a.unallocatedKobo, a.walletKobo),
            std::make_tuple(575000, 100000, 20000, 250000, 0));
  // The consultation and the drugs remain; the cancelled, scheme and suppressed charges are not
  // items of the account.
  EXPECT_EQ(a.items.size(), 2u);
  EXPECT_EQ(a.eventIds.size(), 4u);  // two charges, two receipts
  EXPECT_EQ(a.eventIds[0], consult.events[0].eventId());

  // Authorised later, the waiting discount shows at its authorisation.
  later();
  const EventEnvelope authorised = m.portal.sign("billing.discount_authorised",
                                                 waiting.payload()["discount_id"], {{"authorised_by", "U-MD"}});
  m.receive({authorised});
  m.billing.correctBooks();
  s = m.billing.statement("P-1");
  // The line is looked up by the authorisation's event id, since that event, and not the
  // application, is what puts the discount on the statement. The balance then falls by 70000, from
  // 205000 to 135000.
  auto line = std::find_if(s.begin(), s.end(), [&](const StatementEntry& e) { return e.eventId == authorised.eventId(); });
  ASSERT_NE(line, s.end());
  EXPECT_EQ(std::tie(line->kind, line->description, line->credit), std::make_tuple("discount", "Discount: Hardship", 70000));
  EXPECT_EQ(s.back().balance, 135000);
  EXPECT_EQ(m.billing.account("P-1").balanceKobo(), 135000);
  // The 1000 discount was never authorised, so it stays pending and is no part of the 135000.
  EXPECT_EQ(m.billing.discountsOf(consult.chargeId).back().discountId, pendingId);
  EXPECT_EQ(m.billing.discountsOf(consult.chargeId).back().status, "pending");
}

TEST_F(StatementTest, MoneyInAndOutEndsOnTheAccountsBalance) {
  const Actor system = Actor::system();
  // With a block on hand the receipts below take lasting numbers in sequence from 000001. The
  // voided receipt keeps its number, and the deposit uses one too.
  m.numbers.addBlock("receipt", 1, 100, "HUB");
  const std::string consult = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId;
  later();
  m.billing.applyDiscount(consult, kCashier, 50000, "Staff relative");
  later();
  // No allocations are given, so billing places the money itself, here on the one open charge.
  m.billing.takePayment("P-1", kCashier, 200000, "pos", std::string("T-1"));
  later();
  const IssuedReceipt wrong = m.billing.takePayment("P-1", kCashier, 30000, "transfer", std::string("T-2"));
  later();
  run(m.billing.voidReceipt(wrong.receiptId, system, "system", "Wrong patient"));
  later();
  // An empty list is not the same as leaving allocations out: it says to place nothing, so the
  // 20000 stays unallocated although the consultation is still owed.
  m.billing.takePayment("P-1", kCashier, 20000, "pos", std::string("T-3"), {std::vector<Allocation>{}});
  later();
  const IssuedReceipt deposit = m.billing.takeDeposit("P-1", kCashier, 1000000, "pos", std::string("T-4"));
  later();
  // A draw-down moves 100000 from wallet to paid. The patient owes no more and no less, hence the
  // statement line with zero debit and credit.
  m.billing.drawDeposit(deposit.events[1].aggregateId(), kCashier, 100000, consult);
  later();
  // Naming the deposit's receipt takes this refund out of the wallet: 1000000 - 100000 - 50000 =
  // 850000. The next refund names no receipt and comes out of the unallocated 20000, leaving
  // 10000.
  run(m.billing.refund("P-1", system, 50000, "system", "transfer", "Left early", deposit.receiptId));
  later();
  run(m.billing.refund("P-1", system, 10000, "system", "transfer", "Overpaid", std::nullopt));

  const std::vector<StatementEntry> s = m.billing.statement("P-1");
  EXPECT_EQ(lines(s), (std::vector<std::string>{
                          "charge | Consultation |  | 500000 | 0 | 500000",
                          "discount | Discount: Staff relative |  | 0 | 50000 | 450000",
                          "receipt | Receipt MVH-R-000001 (POS terminal) | MVH-R-000001 | 0 | 200000 | 250000",
                          "receipt | Receipt MVH-R-000002 (Bank transfer) | MVH-R-000002 | 0 | 30000 | 220000",
                          "void | Receipt MVH-R-000002 voided: Wrong patient | MVH-R-000002 | 30000 | 0 | 250000",
                          "receipt | Receipt MVH-R-000003 (POS terminal) | MVH-R-000003 | 0 | 20000 | 230000",
                          "deposit | Deposit MVH-R-000004 (POS terminal) | MVH-R-000004 | 0 | 1000000 | -770000",
                          "drawdown | Deposit drawn against a charge |  | 0 | 0 | -770000",
                          "refund | Refund (Bank transfer): Left early |  | 50000 | 0 | -720000",
                          "refund | Refund (Bank transfer): Overpaid |  | 10000 | 0 | -710000",
                      }));
  const PatientAccount a = m.billing.account("P-1");
  // Paid is the first receipt's 200000 plus the 100000 drawn. The sum 500000 - 300000 - 50000 -
  // 10000 - 850000 gives -710000, the statement's last balance.
  EXPECT_EQ(std::tie(a.chargesKobo, a.paidKobo, a.discountsKobo, a.unallocatedKobo, a.walletKobo),
            std::make_tuple(500000, 300000, 50000, 10000, 850000));
  EXPECT_EQ(a.balanceKobo(), s.back().balance);
  // The charge, the receipts still issued (the deposit's among them), the
  // deposit and the two refunds; the voided receipt adds nothing.
  EXPECT_EQ(a.eventIds.size(), 7u);
}

TEST_F(StatementTest, TheDaysReceiptsFollowTheFacilitysLocalDay) {
  // Offset 60: the local day of 2026-03-04 runs from 23:00 UTC the day before.
  m.clock.set(parseTime("2026-03-04T22:59:00.000Z"));
  // This is 23:59 local time, and the next payment, at 23:30 UTC, falls at 00:30 on the following
  // local day. Both share one UTC date, so choosing by that date would wrongly return two
  // receipts.
  m.billing.takePayment("P-1", kCashier, 1000, "pos", std::string("T-1"));
  m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));
  const IssuedReceipt next = m.billing.takePayment("P-1", kCashier, 2000, "pos", std::string("T-2"));
  std::vector<Receipt> today = m.billing.receiptsToday();
  ASSERT_EQ(today.size(), 1u);
  EXPECT_EQ(today[0].receiptId, next.receiptId);
  // The patient's own list has no limit of day and still holds both.
  EXPECT_EQ(m.billing.receiptsOf("P-1").size(), 2u);
  EXPECT_EQ(m.billing.receiptsOf("P-1")[0].receiptId, next.receiptId);  // newest first
}

}  // namespace
}  // namespace morvanta
