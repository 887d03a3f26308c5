/*
 * Checks the life of a discount on a charge: applied by a cashier, then either authorised at once
 * or left waiting for the portal, and undone if the charge is cancelled. An authorised discount
 * lowers what is owed and has one journal; a waiting one does neither, but still reduces what may
 * be discounted further. When the portal authorises, its event carries no journal, so correctBooks
 * posts the missing one. The tests follow these steps through events, projected rows and account
 * balances, with amounts in kobo.
 */
#include "billing/billing_projector.h"
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;

class DiscountTest : public BillingTest {
 protected:
  // Two consultations: ₦10,000.00 owed.
  std::string twoConsultations() { return m.billing.raiseCharge("V-1", "SVC-CONS", kCashier, 2).chargeId; }
};

TEST_F(DiscountTest, UpToTheThresholdItCountsAtOnceAndAboveItWaits) {
  struct Case {
    std::optional<std::int64_t> threshold;
    std::int64_t amount;
    bool authorised;
  };
  // The limit is inclusive, and without a setting it is 500000: that amount passes and 500001
  // waits. The rows without a threshold come first because nothing in the loop restores the
  // default once a setting is applied. The last row is authorised in full although other charges
  // were discounted the same day, so the day's total is not shared between charges.
  for (const Case& c : {Case{std::nullopt, 500000, true}, Case{std::nullopt, 500001, false}, Case{0, 1, false},
                        Case{1000000, 1000000, true}}) {
    if (c.threshold) m.billing.applySettings({{"discount_authorisation_threshold_kobo", *c.threshold}});
    const std::string chargeId = twoConsultations();
    // Account 5100 keeps its balance from one case to the next, so each case compares the change
    // and not the total.
    const std::int64_t discountsBefore = balanceOf("5100");
    std::vector<EventEnvelope> out = m.billing.applyDiscount(chargeId, kCashier, c.amount, "  Staff relative ");
    const std::string label = std::to_string(c.amount);
    ASSERT_EQ(out.size(), c.authorised ? 2u : 1u) << label;
    const Json& p = out.front().payload();
    EXPECT_EQ(out.front().eventType(), "billing.discount_applied");
    EXPECT_EQ(p["charge_id"], chargeId);
    EXPECT_EQ(p["reason"], "Staff relative");
    EXPECT_TRUE(p["bill_id"].is_null());
    // Within the threshold the cashier who applies the discount is also recorded as its
    // authoriser; above it the field is null.
    EXPECT_EQ(p["authorised_by"], c.authorised ? Json("U-CASH") : Json(nullptr)) << label;

    const Discount d = m.billing.discountsOf(chargeId).at(0);
    EXPECT_EQ(d.status, c.authorised ? "authorised" : "pending") << label;
    const OutstandingItem item = m.billing.item(*m.billing.charge(chargeId));
    // For 500000 the charge falls from 1000000 to 500000 owed. For 500001 it stays at 1000000, and
    // the discount shows in the pending amount instead.
    EXPECT_EQ(item.outstandingKobo(), 1000000 - (c.authorised ? c.amount : 0)) << label;
    EXPECT_EQ(item.pendingDiscountKobo, c.authorised ? 0 : c.amount) << label;
    EXPECT_EQ(balanceOf("5100") - discountsBefore, c.authorised ? c.amount : 0) << label;
    EXPECT_EQ(journalsFor("billing.discount_applied", d.discountId), c.authorised ? 1 : 0) << label;
  }
  std::vector<Discount> pending = m.billing.pendingDiscounts();
  // The two that wait are 500001 and 1, the latter held back by the threshold of 0.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].amountKobo, 500001);  // oldest first
}

TEST_F(DiscountTest, RefusalsWriteNothing) {
  const std::string open = twoConsultations();
  const std::string cancelled = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  m.billing.cancelCharge(cancelled, kCashier, "Not given");
  struct Case {
    std::string chargeId;
    std::int64_t amount;
    std::string reason;
    std::string refusal;
  };
  // A reason of spaces alone counts as none. The last row is one kobo above the 1000000 owed, the
  // smallest amount over that limit.
  const std::vector<Case> cases = {
      {open, 0, "Why", "The discount must be more than zero. [amount: Enter an amount.]"},
      {open, 100, "  ", "Give the reason for the discount; it is reported. [reason: Give a reason.]"},
      {"CH-NONE", 100, "Why", "That charge is not on this device yet."},
      {cancelled, 100, "Why", "This charge is cancelled; nothing can be discounted on it."},
      {open, 1000001, "Why",
       "The discount is more than the \u20A610,000.00 outstanding on this charge. [amount: At most \u20A610,000.00.]"},
  };
  // Counted after the charges and the cancellation above, so that the events of the setup are not
  // taken for something a refusal wrote.
  const std::int64_t events = m.scalar("SELECT COUNT(*) FROM events");
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { m.billing.applyDiscount(c.chargeId, kCashier, c.amount, c.reason); }), c.refusal);
  }
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events"), events);
}

TEST_F(DiscountTest, SlicesAndWaitingDiscountsCannotPassTheLimits) {
  const std::string chargeId = twoConsultations();
  // Slices of one day are judged together: the second takes the day past
  // the threshold, so the cashier cannot authorise it.
  EXPECT_EQ(m.billing.applyDiscount(chargeId, kCashier, 300000, "Hardship").front().payload()["authorised_by"],
            "U-CASH");
  // The day's total would be 600000, over the default 500000, though this slice alone would pass.
  EXPECT_TRUE(m.billing.applyDiscount(chargeId, kCashier, 300000, "Hardship").front().payload()["authorised_by"]
                  .is_null());
  // What waits is held back from what can still be discounted.
  EXPECT_EQ(refusal([&] { m.billing.applyDiscount(chargeId, kCashier, 400001, "Hardship"); }),
            "The discount is more than the \u20A64,000.00 outstanding on this charge. [amount: At most \u20A64,000.00.]");
  // A new local day starts the count again (offset 60: 23:00 UTC is midnight).
  m.clock.set(parseTime("2026-03-04T23:00:00.000Z"));
  // 400000 is exactly what can still be discounted: 1000000 less 300000 authorised and 300000
  // waiting. It counts at once because the 600000 of the day before no longer weighs against the
  // threshold.
  EXPECT_EQ(m.billing.applyDiscount(chargeId, kCashier, 400000, "Hardship").front().payload()["authorised_by"],
            "U-CASH");
  // 300000 and 400000 have been authorised. The 300000 still owed equals the slice that waits,
  // which lowers nothing until it is authorised.
  EXPECT_EQ(m.billing.item(*m.billing.charge(chargeId)).outstandingKobo(), 300000);

  // Two waiting discounts of the whole amount: the second is refused.
  const std::string other = twoConsultations();
  // This is above the threshold, so it waits and the charge is still owed in full. Even so,
  // nothing is left to discount, which is why the next refusal quotes ₦0.00.
  m.billing.applyDiscount(other, kCashier, 1000000, "Indigent");
  EXPECT_EQ(refusal([&] { m.billing.applyDiscount(other, kCashier, 1000000, "Indigent"); }),
            "The discount is more than the \u20A60.00 outstanding on this charge. [amount: At most \u20A60.00.]");
  // Nothing is owed once the whole amount is discounted at once.
  const std::string small = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier).chargeId;
  m.billing.applyDiscount(small, kCashier, 250000, "Goodwill");
  EXPECT_EQ(m.billing.item(*m.billing.charge(small)).outstandingKobo(), 0);
}

TEST_F(DiscountTest, TheJournalCreditsTheChargesReceivable) {
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  struct Case {
    std::string visitId;
    std::string receivable;
  };
  // The same discount is applied to a self-pay and an HMO visit. The debit to 5100 stays the same,
  // while the credit follows the receivable the charge was raised on.
  for (const Case& c : {Case{"V-1", "1100"}, Case{"V-HMO", "1110"}}) {
    const std::string chargeId = m.billing.raiseCharge(c.visitId, "SVC-CONS", kCashier).chargeId;
    std::vector<EventEnvelope> out = m.billing.applyDiscount(chargeId, kCashier, 1000, "Rounding");
    ASSERT_EQ(out.size(), 2u);
    const Json& journal = out[1].payload();
    EXPECT_EQ(journal["source_type"], "billing.discount_applied");
    // The source is the discount's id, not the id of the event that applied it, so a journal
    // posted later on authorisation is found under the same key.
    EXPECT_EQ(journal["source_id"], out[0].payload()["discount_id"]);
    EXPECT_EQ(journal["memo"], "Discount on Consultation");
    EXPECT_EQ(out[1].causationId(), out[0].eventId());
    EXPECT_EQ(out[1].correlationId(), c.visitId);
    // Read back from the ledger, so that the lines checked are the stored ones and not just the
    // event's payload.
    const std::optional<Journal> posted = m.ledger.journal(journal["journal_id"].get<std::string>());
    ASSERT_TRUE(posted);
    const std::vector<JournalLine> lines = m.ledger.linesOf(posted->journalId);
    EXPECT_EQ(lines, (std::vector<JournalLine>{{"5100", 1000, 0}, {c.receivable, 0, 1000}})) << c.visitId;
  }
  selfPay = false;  // the HMO charge is the scheme's
}

TEST_F(DiscountTest, CancellingAChargeUndoesItsDiscountJournals) {
  const std::string chargeId = twoConsultations();
  // Both discounts fit the day's threshold, 150000 in all, so both have journals that the
  // cancellation must reverse.
  m.billing.applyDiscount(chargeId, kCashier, 100000, "Hardship");
  m.billing.applyDiscount(chargeId, kCashier, 50000, "Hardship");
  std::vector<EventEnvelope> out = m.billing.cancelCharge(chargeId, kCashier, "Wrong patient");
  ASSERT_EQ(out.size(), 4u);  // the cancellation, the charge's reversal, the two discounts'
  EXPECT_EQ(out[3].eventType(), "ledger.journal_reversed");
  EXPECT_EQ(out[3].causationId(), out[0].eventId());
  // If the charge's journal alone were reversed, 5100 would keep a debit of 150000 and 1100 a
  // credit of the same size.
  EXPECT_EQ(balanceOf("5100"), 0);
  EXPECT_EQ(balanceOf("1100"), 0);
  EXPECT_TRUE(m.billing.correctBooks().empty());
}

TEST_F(DiscountTest, ThePortalsAuthorisationMayComeFirstAndIsJournalledOnce) {
  const std::string chargeId = twoConsultations();
  // 600000 is above the default threshold, so this discount is written as waiting and has no
  // journal.
  const EventEnvelope applied = m.billing.applyDiscount(chargeId, kCashier, 600000, "Hardship").front();
  const std::string discountId = applied.payload()["discount_id"];
  // The payload leaves out the discount's id, so the discount has to be found through the event's
  // aggregate id.
  const EventEnvelope authorised =
      m.portal.sign("billing.discount_authorised", discountId, {{"authorised_by", "U-MD"}});
  // A second authorisation of the same discount that names nobody. It must not replace U-MD or
  // cause a second journal.
  const EventEnvelope again = m.portal.sign("billing.discount_authorised", discountId, {{"discount_id", discountId}});

  // On another device the authorisation arrives before the discount.
  test::MoneyEngine other("DEV-B");
  other.receive({authorised});
  const std::optional<Discount> placeholder = BillingProjector::discount(*other.db, discountId);
  ASSERT_TRUE(placeholder);
  // The row already says authorised, and the empty appliedAt marks that the discount itself has
  // not arrived.
  EXPECT_EQ(std::tie(placeholder->status, placeholder->appliedAt), std::make_tuple("authorised", ""));
  other.receive(m.store->byAggregate("charge", chargeId));
  // The charge is known by now, but the placeholder is not yet tied to it, so the discount is not
  // listed.
  EXPECT_TRUE(other.billing.discountsOf(chargeId).empty());
  other.receive({applied, again});
  const Discount d = other.billing.discountsOf(chargeId).at(0);
  // The discount's late arrival fills in who applied it without setting the status back to
  // pending, and the first authorisation stays the one on record.
  EXPECT_EQ(std::tie(d.status, d.authorisedBy, d.authorisedEventId, d.appliedBy),
            std::make_tuple("authorised", "U-MD", authorised.eventId(), "U-CASH"));
  EXPECT_TRUE(other.billing.pendingDiscounts().empty());

  m.receive({authorised, again});
  // The authorisation lowers the debt as soon as it is received, 1000000 less 600000, before any
  // journal exists for it.
  EXPECT_EQ(m.billing.item(*m.billing.charge(chargeId)).outstandingKobo(), 400000);
  // The portal posts no journal: the correction does, once.
  std::vector<EventEnvelope> posted = m.billing.correctBooks();
  ASSERT_EQ(posted.size(), 1u);
  // The journal is tied to the authorisation, the event that made it due, and not to the cashier's
  // earlier one.
  EXPECT_EQ(posted[0].causationId(), authorised.eventId());
  EXPECT_EQ(posted[0].actorUserId(), "system");
  EXPECT_TRUE(m.billing.correctBooks().empty());
  EXPECT_EQ(journalsFor("billing.discount_applied", discountId), 1);
  EXPECT_EQ(balanceOf("5100"), 600000);

  // Every order ends with the same rows.
  std::vector<EventEnvelope> all = m.store->byAggregate("charge", chargeId);
  // The charge's own events do not include those of the discount, which is a separate aggregate,
  // so they are added by hand.
  for (const auto& e : {applied, authorised, again}) all.push_back(e);
  test::expectSameInEveryOrder(all, {"charges", "discounts"});
  test::expectMoneyInvariants(other, false);
}

}  // namespace
}  // namespace morvanta
