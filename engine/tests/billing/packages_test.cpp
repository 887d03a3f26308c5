/*
 * Checks what events from the portal do to charges and to the books: bills, packages that replace
 * charges, and claim shortfalls billed to the patient. The events may name charges that have not
 * been raised, so the tests cover placeholder rows and feed the same events in different orders.
 * Folding an event changes the charges, while the journals are put right afterwards by
 * correctBooks. That is why tests call it once for the expected corrections and again to show that
 * nothing is left to do.
 */
#include "billing/billing_projector.h"
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;

class PackageTest : public BillingTest {
 protected:
  // Reads the projected row, placeholders included; the charge must already be known, since the
  // result is dereferenced without a check.
  std::string statusOf(const std::string& chargeId) { return BillingProjector::charge(*m.db, chargeId)->status; }
};

TEST_F(PackageTest, BillsRecordTheirChargesWhicheverCameFirst) {
  // The 7 is not a string, so it is left out of the stored list while the two real ids are kept.
  m.fromPortal("billing.bill_issued", "B-1",
               {{"visit_id", "V-1"}, {"patient_id", "P-1"}, {"charge_ids", {"C-1", "C-2", 7}}, {"total_kobo", 7500}});
  std::optional<Bill> bill = BillingProjector::bill(*m.db, "B-1");
  ASSERT_TRUE(bill);
  EXPECT_EQ(std::tie(bill->visitId, bill->patientId, bill->chargeIds, bill->totalKobo),
            std::make_tuple("V-1", "P-1", "[\"C-1\",\"C-2\"]", 7500));
  // A charge not seen yet is a placeholder holding the bill; its raising keeps it.
  EXPECT_EQ(BillingProjector::charge(*m.db, "C-1")->billId, "B-1");
  m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-CONS", std::nullopt, "V-1", 1, std::nullopt,
                           std::string("C-1"));
  EXPECT_EQ(m.billing.charge("C-1")->billId, "B-1");

  // The bill folded last holds a charge that two bills name.
  m.fromPortal("billing.bill_issued", "B-2", {{"charge_ids", {"C-2"}}});
  // B-2 names C-2 alone, so C-1 must not move with it.
  EXPECT_EQ(BillingProjector::charge(*m.db, "C-1")->billId, "B-1");
  EXPECT_EQ(BillingProjector::charge(*m.db, "C-2")->billId, "B-2");
  // A bill issued again is rewritten whole; a list that is not one is empty.
  m.fromPortal("billing.bill_issued", "B-1", {{"charge_ids", "C-9"}, {"total_kobo", 100}});
  bill = BillingProjector::bill(*m.db, "B-1");
  // Fields absent from the second event are blanked rather than kept from the first, and the bare
  // string C-9 is stored as an empty list.
  EXPECT_EQ(std::tie(bill->visitId, bill->patientId, bill->chargeIds, bill->totalKobo), std::make_tuple("", "", "[]", 100));
}

TEST_F(PackageTest, APackageReplacesChargesAndTheirMoneyBecomesCredit) {
  const std::string paid = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier).chargeId;
  const std::string cancelled = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  m.billing.cancelCharge(cancelled, kCashier, "Not given");
  m.billing.applyDiscount(paid, kCashier, 50000, "Goodwill");
  // Exactly clears the replaced charge: 250000 less the 50000 discount. The other charge is
  // already cancelled and takes none of it.
  m.billing.takePayment("P-1", kCashier, 200000, "pos", std::string("T-1"));
  m.fromPortal("billing.package_applied", "PK-1",
               {{"package_charge_id", "C-PACK"}, {"suppressed_charge_ids", {paid, cancelled, "C-LATER"}}});
  // Names no package charge, so the replaced charge must still be suppressed, with a blank where
  // the package's id would be.
  m.fromPortal("billing.package_applied", "PK-2", {{"suppressed_charge_ids", {"C-BARE"}}});

  EXPECT_EQ(statusOf(paid), "suppressed");
  // Cancellation outranks replacement in the status, yet the package is still recorded on the
  // charge.
  EXPECT_EQ(statusOf(cancelled), "cancelled");
  EXPECT_EQ(BillingProjector::charge(*m.db, cancelled)->suppressedByChargeId, "C-PACK");
  EXPECT_EQ(BillingProjector::charge(*m.db, "C-BARE")->suppressedByChargeId, "");
  EXPECT_EQ(statusOf("C-BARE"), "suppressed");
  // The charge the package names before it arrives stays replaced once raised.
  m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-CONS", std::nullopt, "V-1", 1, std::nullopt,
                           std::string("C-LATER"));
  EXPECT_EQ(statusOf("C-LATER"), "suppressed");
  EXPECT_TRUE(m.billing.outstandingItems("P-1").empty());
  // What the payment put on the replaced charge is the patient's credit.
  EXPECT_EQ(m.billing.account("P-1").unallocatedKobo, 200000);

  // The correction undoes the replaced charges' journals and the discount's, once.
  std::vector<EventEnvelope> undone = m.billing.correctBooks();
  EXPECT_EQ(undone.size(), 3u);  // the paid charge, its discount, the late charge
  for (const auto& e : undone) EXPECT_EQ(e.eventType(), "ledger.journal_reversed");
  EXPECT_TRUE(m.billing.correctBooks().empty());
  EXPECT_EQ(balanceOf("5100"), 0);
  // With the charge and its discount undone, the 200000 payment is all that still weighs on this
  // account, hence the negative balance.
  EXPECT_EQ(balanceOf("1100"), -200000);
  // That credit can be paid back.
  run(m.billing.refund("P-1", Actor::system(), 200000, "system", "transfer", "Package", std::nullopt));
  EXPECT_EQ(m.billing.account("P-1").unallocatedKobo, 0);
}

TEST_F(PackageTest, APackageEndsTheSameInEveryOrder) {
  test::Author station("DEV-S");
  // Between them the events leave C-1 raised, billed and replaced, C-2 cancelled without being
  // raised, and C-P known by name alone, so the result depends on how placeholders are merged.
  std::vector<EventEnvelope> events = {
      station.sign("billing.charge_raised", "C-1",
                   {{"charge_id", "C-1"}, {"patient_id", "P-1"}, {"visit_id", "V-1"}, {"price_kobo", 1000}}),
      station.sign("billing.charge_cancelled", "C-2", {{"charge_id", "C-2"}, {"reason", "Twice"}}),
      m.portal.sign("billing.package_applied", "PK-1",
                    {{"package_charge_id", "C-P"}, {"suppressed_charge_ids", {"C-1", "C-2"}}}),
      m.portal.sign("billing.bill_issued", "B-1", {{"charge_ids", {"C-1", "C-P"}}}),
  };
  test::expectSameInEveryOrder(events, {"charges", "bills"});
}

TEST_F(PackageTest, AShortfallIsThePatientsChargeAndMovesTheDebtOffTheScheme) {
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  const std::string claimed = m.billing.raiseCharge("V-HMO", "SVC-CONS", kCashier).chargeId;
  // Signed separately from its delivery so that its event id can be compared with the charge and
  // with the correcting journal.
  const EventEnvelope shortfall = m.portal.sign(
      "claim.shortfall_billed", "SF-1",
      {{"shortfall_id", "SF-1"}, {"patient_id", "P-1"}, {"visit_id", "V-HMO"}, {"service_id", "SVC-CONS"},
       {"amount_kobo", 15000}, {"line_id", "L-1"}, {"claim_id", "CL-1"}, {"charge_id", claimed}});
  m.receive({shortfall});
  const Charge c = *m.billing.charge("SF-1");
  // The event gives no description or quantity, so the charge takes the default text and a
  // quantity of one.
  EXPECT_EQ(std::tie(c.description, c.priceKobo, c.quantity, c.status, c.raisedBy, c.raisedEventId),
            std::make_tuple("Not paid by the scheme", 15000, 1, "open", "ADMIN-1", shortfall.eventId()));
  // The visit is on a scheme, but the shortfall must carry no schedule; with one it would count as
  // the scheme's debt and drop out of the patient's list.
  EXPECT_EQ(c.tariffScheduleId, std::nullopt);
  // It is owed like any self-pay charge.
  ASSERT_EQ(m.billing.outstandingItems("P-1").size(), 1u);
  EXPECT_EQ(m.billing.outstandingItems("P-1")[0].charge.chargeId, "SF-1");

  // A second one for the same id, or for a charge raised here, changes nothing.
  m.fromPortal("claim.shortfall_billed", "SF-1", {{"amount_kobo", 99}, {"description", "Again"}});
  // The shortfall_id in the payload decides which charge is meant, not the subject X, so this aims
  // at the scheme charge raised above and must leave its 400000 alone.
  m.fromPortal("claim.shortfall_billed", "X", {{"shortfall_id", claimed}, {"amount_kobo", 99}});
  EXPECT_EQ(m.billing.charge("SF-1")->priceKobo, 15000);
  EXPECT_EQ(m.billing.charge(claimed)->priceKobo, 400000);

  const std::int64_t schemeBefore = balanceOf("1110");
  // One journal although three shortfall events arrived, because the two repeats created no
  // charge.
  std::vector<EventEnvelope> moved = m.billing.correctBooks();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].payload()["source_type"], "claim.shortfall_billed");
  EXPECT_EQ(moved[0].causationId(), shortfall.eventId());
  EXPECT_TRUE(m.billing.correctBooks().empty());
  EXPECT_EQ(journalsFor("claim.shortfall_billed", "SF-1"), 1);
  EXPECT_EQ(balanceOf("1100"), 15000);
  // The debt is moved, not added: what the patient's account gains, 15000, the scheme's account
  // loses.
  EXPECT_EQ(balanceOf("1110"), schemeBefore - 15000);

  // Paid at the desk, it clears.
  m.billing.takePayment("P-1", kCashier, 15000, "pos", std::string("T-9"));
  EXPECT_EQ(balanceOf("1100"), 0);
}

TEST_F(PackageTest, AShortfallFillsInACancelledPlaceholderAndStaysCancelled) {
  test::Author station("DEV-S");
  // Both shortfalls arrive after the event that ended their charge. Neither payload has a
  // shortfall_id, so the subject supplies the charge id.
  std::vector<EventEnvelope> events = {
      station.sign("billing.charge_cancelled", "SF-2", {{"charge_id", "SF-2"}, {"reason", "Waived"}}),
      m.portal.sign("claim.shortfall_billed", "SF-2", {{"patient_id", "P-1"}, {"amount_kobo", 5000}}),
      m.portal.sign("billing.package_applied", "PK-1", {{"suppressed_charge_ids", {"SF-3"}}}),
      m.portal.sign("claim.shortfall_billed", "SF-3", {{"patient_id", "P-1"}, {"amount_kobo", 7000}}),
  };
  m.receive(events);
  EXPECT_EQ(m.billing.charge("SF-2")->status, "cancelled");
  EXPECT_EQ(m.billing.charge("SF-2")->cancelReason, "Waived");
  EXPECT_EQ(m.billing.charge("SF-3")->status, "suppressed");
  EXPECT_TRUE(m.billing.correctBooks().empty());  // neither is owed
  test::expectSameInEveryOrder(events, {"charges"});
}


TEST_F(PackageTest, TwoHubsCorrectingTheSameBooksKeepOneJournalForEach) {
  // Schedules and tariffs are set up on each device separately, since they are not among the
  // events passed across later.
  auto hmo = [](test::MoneyEngine& device) {
    device.schedule("SCH-HMO", "Sunshine HMO", "hmo");
    device.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  };
  hmo(m);
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  std::vector<EventEnvelope> written;
  // Collects what this device writes and receives, in order, so that the second one can be given
  // the same history.
  auto keep = [&](const std::vector<EventEnvelope>& events) {
    written.insert(written.end(), events.begin(), events.end());
  };
  const RaisedCharge consult = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier, 2);
  const RaisedCharge replaced = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier);
  const RaisedCharge claimed = m.billing.raiseCharge("V-HMO", "SVC-CONS", kCashier);
  keep(consult.events);
  keep(replaced.events);
  keep(claimed.events);
  // Half of what the two consultations cost would be 500000; at 600000 the discount waits, so its
  // journal is left for the correction once the portal authorises it.
  const std::vector<EventEnvelope> waiting = m.billing.applyDiscount(consult.chargeId, kCashier, 600000, "Hardship");
  keep(waiting);
  // Each event leaves one thing for the books to catch up on: an authorised discount, a replaced
  // charge and a debt to move off the scheme.
  const std::vector<EventEnvelope> portal = {
      m.portal.sign("billing.discount_authorised", waiting[0].payload()["discount_id"], {{"authorised_by", "U-MD"}}),
      m.portal.sign("billing.package_applied", "PK-1", {{"suppressed_charge_ids", {replaced.chargeId}}}),
      m.portal.sign("claim.shortfall_billed", "SF-1",
                    {{"patient_id", "P-1"}, {"amount_kobo", 40000}, {"charge_id", claimed.chargeId}})};
  m.receive(portal);
  keep(portal);

  test::MoneyEngine other("DEV-B");
  other.standardCatalogue();
  hmo(other);
  other.receive(written);
  // A split brain: both devices run the corrections, then hear each other.
  const std::vector<EventEnvelope> mine = m.billing.correctBooks();
  // Runs before either device hears the other, so both write the same three corrections
  // independently.
  const std::vector<EventEnvelope> theirs = other.billing.correctBooks();
  EXPECT_EQ(mine.size(), 3u);  // the discount, the replaced charge, the shortfall
  EXPECT_EQ(theirs.size(), 3u);
  m.receive(theirs);
  other.receive(mine);
  for (test::MoneyEngine* device : {&m, &other}) {
    // Four such journals were written across the two devices, two for the discount and two for the
    // shortfall, but one of each may survive on either.
    EXPECT_EQ(device->scalar("SELECT COUNT(*) FROM journals WHERE source_type IN ('billing.discount_applied', "
                             "'claim.shortfall_billed')"),
              2);
    // The second event of the raised charge carries the journal it posted; both devices reversed
    // it, and a second reversal kept here would undo the charge twice.
    EXPECT_EQ(device->scalar("SELECT COUNT(*) FROM journals WHERE reversal_of = '" +
                             replaced.events[1].payload()["journal_id"].get<std::string>() + "'"),
              1);
    EXPECT_TRUE(device->billing.correctBooks().empty());
  }
  // Equal counts would not be enough: both devices must have kept the same journal of each pair,
  // whichever they heard first.
  EXPECT_EQ(m.dump(test::kLedgerTables), other.dump(test::kLedgerTables));
  test::expectMoneyInvariants(other);
}

}  // namespace
}  // namespace morvanta
