/*
 * Follows a charge through its life: priced from a tariff, raised with a journal on the
 * receivable, perhaps paid or discounted, and cancelled with a reversal. Refusals are checked in
 * their fixed order, and the events, the charge row and the ledger are compared so that the three
 * agree. Where a state is hard to reach through the service, rows are written straight into the
 * tables. The last tests feed events from several devices in differing orders and expect the same
 * outcome, since the event with the smaller id stands. Tests whose books are not plain self-pay
 * clear selfPay before TearDown.
 */
#include <thread>

#include "billing/billing_projector.h"
#include "billing_fixture.h"
#include "clock/clock.h"
#include "ledger/chart_of_accounts.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;
using test::kSelfPay;
using Lines = std::vector<JournalLine>;

// Each call carries a later fault as well where it can, so the text shows which check runs first:
// quantity, service known, service retired, then the tariff. Callers show this text to staff, so
// the order matters.
TEST_F(BillingTest, RaisingRefusesInItsOrder) {
  m.service("SVC-OLD", "Old test", "lab", false, false);
  m.service("SVC-NEW", "New scan", "radiology");
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  auto raise = [&](const std::string& service, std::optional<std::string> schedule, std::int64_t quantity) {
    return refusal([&] { m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", service, schedule, "V-1", quantity); });
  };
  EXPECT_EQ(raise("SVC-NONE", std::nullopt, 0), "The quantity must be at least 1. [quantity: At least 1.]");
  EXPECT_EQ(raise("SVC-NONE", std::nullopt, 1),
            "That service is not in the catalogue on this device yet. Sync, then try again.");
  EXPECT_EQ(raise("SVC-OLD", std::nullopt, 1), "Old test has been retired from the catalogue.");
  EXPECT_EQ(raise("SVC-NEW", std::nullopt, 1),
            "No tariff for New scan on the Self pay schedule. Ask the administrator to publish one.");
  EXPECT_EQ(raise("SVC-NEW", "SCH-HMO", 1),
            "No tariff for New scan on the Sunshine HMO schedule. Ask the administrator to publish one.");
  // An unknown schedule has no name to print, so the text falls back to "the visit's schedule".
  EXPECT_EQ(raise("SVC-CONS", "SCH-GONE", 1),
            "No tariff for Consultation on the visit's schedule. Ask the administrator to publish one.");
  m.visit("V-X", "P-1", std::nullopt, "cancelled");
  // The quantity is checked even before the cancelled visit, as the next call with its default
  // quantity shows.
  EXPECT_EQ(refusal([&] { m.billing.raiseCharge("V-X", "SVC-CONS", kCashier, 0); }),
            "The quantity must be at least 1. [quantity: At least 1.]");
  EXPECT_EQ(refusal([&] { m.billing.raiseCharge("V-X", "SVC-CONS", kCashier); }),
            "This visit was cancelled; nothing can be charged to it.");
  // No refusal may leave an event behind.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'billing.%'"), 0);

  // The fixture's device already has a self-pay schedule, so this refusal needs an engine without
  // one. The service must exist here, or its absence would be reported first.
  test::MoneyEngine bare;  // a catalogue without a self-pay schedule
  bare.service("SVC-CONS", "Consultation", "consultation");
  EXPECT_EQ(refusal([&] { bare.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-CONS", std::nullopt, "V-1"); }),
            "This visit has no tariff schedule and the catalogue holds no self-pay schedule yet.");
}

// The price is that of the latest tariff whose first day is not after the facility's today, 4
// March. That picks 1000 from February, then 2000 once a tariff starting that same day is
// published. The 3000 waits for the 5th.
TEST_F(BillingTest, PriceIsTheTariffInForceOnTheLocalDay) {
  m.service("SVC-X", "X-ray chest", "radiology");
  m.tariff(kSelfPay, "SVC-X", 1000, "2026-02-01");
  m.tariff(kSelfPay, "SVC-X", 3000, "2026-03-05");  // tomorrow
  EXPECT_EQ(m.billing.raiseCharge("V-1", "SVC-X", kCashier).priceKobo, 1000);
  m.tariff(kSelfPay, "SVC-X", 2000, "2026-03-04");  // today
  EXPECT_EQ(m.billing.raiseCharge("V-1", "SVC-X", kCashier).priceKobo, 2000);
  // The price list must follow the same rule as raising, or the desk would quote one price and
  // charge another.
  EXPECT_EQ(m.billing.pricesFor(std::nullopt).at("SVC-X"), 2000);
  // 23:30 UTC is already tomorrow at the facility's +60.
  m.clock.set(parseTime("2026-03-04T23:30:00Z"));
  // In UTC it is still the 4th, which would give 2000.
  EXPECT_EQ(m.billing.raiseCharge("V-1", "SVC-X", kCashier).priceKobo, 3000);
  // A tariff published later changes no charge already raised.
  EXPECT_EQ(m.billing.chargesOf("V-1").front().priceKobo, 1000);
}

TEST_F(BillingTest, ChargeJournalIsPriceTimesQuantityOnTheScheduleKindsReceivable) {
  // The description of blanks counts as none, so the service's own name is used.
  RaisedCharge fbc = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier, 3, std::string("  "), std::string("ORDER-1"));
  m.tariff(kSelfPay, "SVC-FREE", 0, "2026-02-01");
  m.service("SVC-FREE", "Free clinic", "consultation");
  // A price of 0 gives a charge but no journal, as there is no amount to post: one event instead
  // of two.
  RaisedCharge free = m.billing.raiseCharge("V-1", "SVC-FREE", kCashier);

  Charge c = *m.billing.charge(fbc.chargeId);
  EXPECT_EQ(c.priceKobo, 250000);
  EXPECT_EQ(c.quantity, 3);
  EXPECT_EQ(c.description, "Full blood count");
  EXPECT_TRUE(c.payBeforeService);
  EXPECT_EQ(c.causationId, "ORDER-1");
  EXPECT_EQ(c.tariffScheduleId, kSelfPay);
  ASSERT_EQ(fbc.events.size(), 2u);
  const EventEnvelope &raised = fbc.events[0], &journal = fbc.events[1];
  EXPECT_EQ(raised.eventType(), "billing.charge_raised");
  EXPECT_EQ(raised.correlationId(), "V-1");
  // The payload is compared as text, so the order of its keys is fixed as well as their values.
  EXPECT_EQ(raised.payload().dump(),
            R"({"charge_id":")" + fbc.chargeId +
                R"(","visit_id":"V-1","patient_id":"P-1","service_id":"SVC-FBC","tariff_schedule_id":"SCH-SELF",)"
                R"("price_kobo":250000,"quantity":3,"description":"Full blood count","raised_by":"U-CASH",)"
                R"("pay_before_service":true})");
  EXPECT_EQ(journal.causationId(), raised.eventId());
  EXPECT_EQ(journal.correlationId(), "V-1");
  EXPECT_EQ(journal.payload()["memo"], "Charge: Full blood count");
  // 3 x 250000 = 750000, debited to the receivable and credited to income. The income account
  // follows the service: 4200 here, 4100 for the consultation below.
  EXPECT_EQ(m.ledger.linesOf(journal.aggregateId()), (Lines{{"1100", 750000, 0}, {"4200", 0, 750000}}));
  EXPECT_EQ(m.ledger.journalForSource("billing.charge_raised", fbc.chargeId)->journalId, journal.aggregateId());

  EXPECT_EQ(free.events.size(), 1u);
  EXPECT_FALSE(m.ledger.journalForSource("billing.charge_raised", free.chargeId));

  // The receivable follows the schedule's kind.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"hmo", "1110"}, {"nhia", "1120"}, {"staff", "1130"}, {"charity", "1140"}, {"corporate", "1100"}};
  // Only the debit side changes with the kind. Corporate shares 1100 with self-pay, while the four
  // others each have their own receivable.
  for (const auto& [kind, account] : kinds) {
    m.schedule("SCH-" + kind, kind, kind);
    m.tariff("SCH-" + kind, "SVC-CONS", 100, "2026-01-01");
    // The schedule is handed in directly and there is no visit, so the kind can come only from the
    // schedule.
    RaisedCharge r = m.billing.raiseChargeFor(kCashier, std::string("Review"), "P-1", "SVC-CONS", "SCH-" + kind, std::nullopt);
    EXPECT_EQ(m.ledger.linesOf(r.events[1].aggregateId()), (Lines{{account, 100, 0}, {"4100", 0, 100}})) << kind;
    EXPECT_EQ(m.billing.kindOf("SCH-" + kind), kind);
  }
  // No schedule and an unknown schedule both give no kind, not a refusal.
  EXPECT_EQ(m.billing.kindOf(std::nullopt), std::nullopt);
  EXPECT_EQ(m.billing.kindOf("SCH-GONE"), std::nullopt);
  // The charges above stand on schemes' receivables, so the self-pay form of the closing checks
  // does not fit.
  selfPay = false;
}

// A caller may bring its own charge id, so a repeat must not bill again. The second call asks for
// 2 at a new tariff of 999, yet what comes back is the standing charge: 1 at 250000.
TEST_F(BillingTest, RaisingAnIdTwiceReportsTheChargeThatStands) {
  RaisedCharge first = m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-FBC", std::nullopt, "V-1", 1,
                                                std::nullopt, std::string("CH-PHARM-1"));
  m.tariff(kSelfPay, "SVC-FBC", 999, "2026-03-04");
  RaisedCharge again = m.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-FBC", std::nullopt, "V-1", 2,
                                                std::nullopt, std::string("CH-PHARM-1"));
  EXPECT_EQ(again.chargeId, "CH-PHARM-1");
  EXPECT_EQ(again.priceKobo, 250000);
  EXPECT_EQ(again.quantity, 1);
  ASSERT_EQ(again.events.size(), 1u);  // the ignored event, and no journal
  // A second journal would put the amount on the receivable twice for one charge.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM journals"), 1);
  // The charge still points to the first event, so the repeat has not taken its place.
  EXPECT_EQ(m.billing.charge("CH-PHARM-1")->raisedEventId, first.events[0].eventId());
}

// The order is quantity, patient, service, retirement, price and last the length of the
// description. These refusals also name the field at fault, which raising on a visit does not do
// for the service.
TEST_F(BillingTest, AccountChargesRefuseInTheirOrderAndCapTheDescription) {
  m.service("SVC-OLD", "Old card", "registry", false, false);
  m.service("SVC-NOPRICE", "Letter", "records");
  const std::string longName(101, 'n');
  m.service("SVC-LONG", longName, "records");
  m.tariff(kSelfPay, "SVC-LONG", 100, "2026-01-01");
  auto raise = [&](const std::string& patient, const std::string& service, std::optional<std::string> text,
                   std::int64_t quantity) {
    return refusal([&] { m.billing.raiseAccountCharge(patient, service, kCashier, text, quantity); });
  };
  EXPECT_EQ(raise("P-NONE", "SVC-NONE", std::nullopt, 0), "The quantity must be at least 1. [quantity: At least 1.]");
  EXPECT_EQ(raise("P-NONE", "SVC-NONE", std::nullopt, 1),
            "That patient is not on this device yet. Wait for the registration to sync, then try again.");
  EXPECT_EQ(raise("P-1", "SVC-NONE", std::nullopt, 1),
            "That service is not in the catalogue on this device yet. Sync, then try again. "
            "[service: Not on this device yet.]");
  EXPECT_EQ(raise("P-1", "SVC-OLD", std::nullopt, 1), "Old card has been retired from the catalogue. [service: Retired.]");
  EXPECT_EQ(raise("P-1", "SVC-NOPRICE", std::nullopt, 1),
            "No self-pay price for Letter. Ask the administrator to publish one. [service: No self-pay price.]");
  const std::string tooLong = "The description is too long. [description: At most 100 characters.]";
  // With no text given the service's name becomes the description, and it is held to the same 100
  // characters: this name has 101.
  EXPECT_EQ(raise("P-1", "SVC-LONG", std::nullopt, 1), tooLong);
  EXPECT_EQ(raise("P-1", "SVC-LONG", std::string(101, 'd'), 1), tooLong);
  EXPECT_EQ(raise("P-1", "SVC-LONG", std::string(100, 'd'), 1), "(no refusal)");
  // Characters, not bytes.
  std::string naira;
  // The naira sign takes three bytes in UTF-8, so this text is 300 bytes long but exactly 100
  // characters, and must pass.
  for (int i = 0; i < 100; ++i) naira += "₦";
  EXPECT_EQ(raise("P-1", "SVC-LONG", naira, 1), "(no refusal)");

  RaisedCharge r = m.billing.raiseAccountCharge("P-1", "SVC-CONS", kCashier, std::string(" Report "), 2);
  Charge c = *m.billing.charge(r.chargeId);
  // An account charge belongs to no visit, so its visit id is empty and its events are correlated
  // by the patient instead.
  EXPECT_EQ(c.visitId, "");
  EXPECT_EQ(c.description, "Report");
  EXPECT_EQ(c.tariffScheduleId, kSelfPay);
  EXPECT_EQ(r.events[0].eventType(), "billing.account_charge_raised");
  EXPECT_EQ(r.events[0].correlationId(), "P-1");
  EXPECT_EQ(r.events[0].causationId(), std::nullopt);
  // 2 x 500000 = 1000000.
  EXPECT_EQ(m.ledger.linesOf(r.events[1].aggregateId()), (Lines{{"1100", 1000000, 0}, {"4100", 0, 1000000}}));
  // The journal's source is the account charge's own event type. Whoever looks the journal up
  // later, as cancelling does, must ask under that type.
  EXPECT_EQ(m.ledger.journal(r.events[1].aggregateId())->sourceType, "billing.account_charge_raised");
}

// The four charges come from four event types, and each journal is filed under the type that made
// it. Cancelling must find the journal for every one of them; a type left out would cancel the
// charge and leave the debt in the ledger.
TEST_F(BillingTest, CancellingReversesTheJournalOfEveryKindOfCharge) {
  // A card fee as the card service appends it, with its own journal.
  NewEvent fee;
  fee.eventType = "billing.card_fee_charged";
  fee.aggregateType = "charge";
  fee.aggregateId = "CH-CARD";
  fee.payload = {{"charge_id", "CH-CARD"}, {"patient_id", "P-1"}, {"card_id", "CARD-1"}, {"service_id", "SVC-CONS"},
                 {"tariff_schedule_id", kSelfPay}, {"price_kobo", 150000}, {"description", "Consultation"},
                 {"raised_by", "U-REC"}};
  EventEnvelope feeEvent = m.store->append({fee}, kCashier).front();
  // The fee's journal is posted as a separate step, under the charge's id and the fee's event
  // type.
  m.ledger.postJournal(kCashier, feeEvent.eventId(), {{"1100", 150000, 0}, {"4100", 0, 150000}}, "Charge: Consultation",
                       "CH-CARD", "billing.card_fee_charged");

  const std::vector<std::string> charges = {
      m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId,
      m.billing.raiseAccountCharge("P-1", "SVC-PCM", kCashier, std::nullopt, 4).chargeId,
      "CH-CARD",
      m.billing.recordOpeningBalance("P-1", 80000, "2026-01-15", std::nullopt)[0].aggregateId(),
  };
  // One consultation, 4 x 25000 of SVC-PCM, the card fee and the opening balance, all on the one
  // receivable: 830000.
  EXPECT_EQ(balanceOf("1100"), 500000 + 100000 + 150000 + 80000);
  for (const auto& id : charges) {
    SCOPED_TRACE(id);
    std::vector<EventEnvelope> out = m.billing.cancelCharge(id, kCashier, "  Raised in error ");
    // The cancellation comes first and its reversal second, naming it as the cause. The trimmed
    // reason goes into both.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].eventType(), "billing.charge_cancelled");
    EXPECT_EQ(out[0].payload()["reason"], "Raised in error");
    EXPECT_EQ(out[1].eventType(), "ledger.journal_reversed");
    EXPECT_EQ(out[1].causationId(), out[0].eventId());
    EXPECT_EQ(out[1].payload()["reason"], "Charge cancelled: Raised in error");
    EXPECT_EQ(m.billing.charge(id)->status, "cancelled");
    EXPECT_EQ(m.billing.charge(id)->cancelReason, "Raised in error");
  }
  // Each reversal mirrors its journal, so no account keeps a balance and the trial balance has no
  // rows.
  EXPECT_TRUE(m.ledger.trialBalance().rows.empty());
  EXPECT_TRUE(m.ledger.trialBalance().balanced());
}

TEST_F(BillingTest, CancellingRefusesInItsOrder) {
  const std::string open = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId;
  const std::string paid = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier).chargeId;
  m.db->prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, unallocated_kobo, "
                "status, issued_by, issued_at, issued_at_device, issued_event_id) "
                "VALUES ('RC-1', 'MVH-R-000001', 'P-1', 'cash', 1, 0, 'issued', 'U-CASH', '2026-03-04T05:00:00.000Z', "
                "'DEV-A', 'EV-R')")
      .run();
  // A single kobo allocated is enough to bar an ordinary cancellation.
  m.db->prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES ('RC-1', ?, 1)")
      .bind(1, paid)
      .run();
  const std::string suppressed = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  // The status is set by hand to show that every status but open stops a cancellation, and that
  // the text names the status found.
  m.db->prepare("UPDATE charges SET status = 'suppressed' WHERE charge_id = ?").bind(1, suppressed).run();

  auto cancel = [&](const std::string& id, const Actor& actor, const std::string& reason, bool release) {
    return refusal([&] { m.billing.cancelCharge(id, actor, reason, release); });
  };
  // This call has three faults: a blank reason, an unknown id and a release asked for by a
  // cashier. The reason is reported first.
  EXPECT_EQ(cancel("CH-NONE", kCashier, " ", true), "Give a reason for cancelling the charge. [reason: Give a reason.]");
  // The right to release is judged by who asks and not by the charge, which here is unpaid and
  // could have been cancelled without it.
  EXPECT_EQ(cancel(open, kCashier, "x", true), "Only the hub cancels a charge that has been paid.");
  EXPECT_EQ(cancel("CH-NONE", kCashier, "x", false), "That charge is not on this device yet.");
  EXPECT_EQ(cancel(suppressed, kCashier, "x", false), "This charge is already suppressed.");
  // Cancelling a paid charge would leave the money allocated to something no longer owed, so the
  // receipt has to be voided first.
  EXPECT_EQ(cancel(paid, kCashier, "x", false),
            "Money has been allocated to this charge. Void the receipt first, then cancel the charge.");
  EXPECT_EQ(cancel(open, kCashier, "x", false), "(no refusal)");
  // The first cancellation stands, so a repeat cannot reverse the journal twice.
  EXPECT_EQ(cancel(open, kCashier, "x", false), "This charge is already cancelled.");

  // The hub releases a paid charge; its reversal carries this device in its key.
  std::vector<EventEnvelope> out = m.billing.cancelCharge(paid, Actor::system(), "Refunded", true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].idempotencyKey(),
            "ledger.journal_reversed:" + m.ledger.journalForSource("billing.charge_raised", paid)->journalId + ":DEV-A");
  // Releasing the charge leaves the receipt's allocation row where it was.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM receipt_allocations"), 1);

  // A journal reversed already is not reversed again.
  const std::string twice = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId;
  // The journal is reversed directly in the ledger, with the charge still open.
  m.ledger.reverse(m.ledger.journalForSource("billing.charge_raised", twice)->journalId, kCashier, "C", std::nullopt,
                   std::nullopt, "By hand");
  // Only the cancellation is appended. Reversing again would credit the receivable twice and leave
  // the patient 500000 in credit.
  EXPECT_EQ(m.billing.cancelCharge(twice, kCashier, "x").size(), 1u);
  selfPay = false;  // receipt rows stand in for taking payment
}

TEST_F(BillingTest, OpeningBalancesAreDatedOnTheirDayAtTheFacilityOffset) {
  auto record = [&](std::int64_t amount, const std::string& asAt) {
    return refusal([&] { m.billing.recordOpeningBalance("P-1", amount, asAt, std::nullopt); });
  };
  const std::string badDate =
      "Give the date the opening balance is as at, as YYYY-MM-DD. [as_at: Enter a date.]";
  // The amount is judged before the date, so the bad date goes unmentioned here.
  EXPECT_EQ(record(0, "bad"),
            "An opening balance is what the patient still owes. Money already paid is taken at the desk as a "
            "deposit so it has a receipt number. [amount: Enter an amount above zero.]");
  // The first three and the empty text have the wrong shape. The others are well shaped but name
  // no real day: 30 February, 29 February in a year that is not a leap year, and month 13.
  for (const char* text : {"2026-3-04", "2026-03-4", "04/03/2026", "2026-02-30", "2025-02-29", "2026-13-01", ""}) {
    EXPECT_EQ(record(100, text), badDate) << text;
  }

  // At offsets far from the workstation's, noon local stays on the as-at day.
  const std::vector<std::pair<int, std::string>> offsets = {{60, "2026-01-15"}, {780, "2026-01-16"},
                                                            {-660, "2026-01-17"}, {0, "2024-02-29"}};
  for (const auto& [offset, day] : offsets) {
    // At +780, noon on the 16th is 23:00Z on the 15th; at -660, noon on the 17th is 23:00Z on the
    // 17th. The journal's day comes out right only if the dating and the ledger use the same
    // offset. 29 February 2024 is a real day and is taken.
    m.billing.applySettings({{"utc_offset_minutes", offset}});
    std::vector<EventEnvelope> out = m.billing.recordOpeningBalance("P-1", 5000, " " + day + " ", " run1 line 4 ");
    ASSERT_EQ(out.size(), 2u);
    // The call names no actor, and both events are recorded as made by the system in its import
    // role.
    EXPECT_EQ(out[0].actorUserId(), "system");
    EXPECT_EQ(out[0].actorRole(), "system.import");
    EXPECT_EQ(out[0].payload()["as_at"], day);
    EXPECT_EQ(out[0].payload()["source"], "run1 line 4");
    EXPECT_EQ(out[1].actorRole(), "system.import");
    Journal j = *m.ledger.journal(out[1].aggregateId());
    EXPECT_EQ(j.postedOn, day) << offset;
    EXPECT_EQ(j.memo, "Opening balance");
    // The debt goes on the self-pay receivable against 3000, not against an income account such as
    // 4100 as a raised charge would.
    EXPECT_EQ(m.ledger.linesOf(j.journalId), (Lines{{"1100", 5000, 0}, {"3000", 0, 5000}}));
    Charge c = *m.billing.charge(out[0].aggregateId());
    EXPECT_EQ(c.description, "Opening balance");
    // It is a charge like the others for paying and cancelling, but with no service and no
    // schedule behind it.
    EXPECT_EQ(c.serviceId, "");
    EXPECT_EQ(c.tariffScheduleId, std::nullopt);
    EXPECT_EQ(c.raisedAt, out[0].deviceTimeCorrected());
  }
  m.lockThrough("2026-01-31");
  std::vector<EventEnvelope> locked = m.billing.recordOpeningBalance("P-1", 5000, "2026-01-15", std::string("  "));
  EXPECT_EQ(locked[0].payload()["source"], nullptr);
  // January is locked, so the journal moves to the first open day, 1 February, and keeps the 15th
  // as its original date. The locked month is neither changed nor a reason to refuse.
  EXPECT_EQ(m.ledger.journal(locked[1].aggregateId())->postedOn, "2026-02-01");
  EXPECT_EQ(m.ledger.journal(locked[1].aggregateId())->originalOn, "2026-01-15");
}

TEST_F(BillingTest, ReadsLeaveOutPlaceholdersAndKeepTheirOrder) {
  const std::string a = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId;
  // Different times make the order of the two charges certain.
  m.clock.advance(std::chrono::seconds(5));
  const std::string b = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier).chargeId;
  m.billing.cancelCharge(b, kCashier, "Duplicate");
  // The row claims V-1 and is open, but has no raising event and no raising time. Those gaps are
  // all that mark it as a placeholder, so a read that skipped the check would list a charge nobody
  // has raised.
  m.db->exec("INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, "
             "status, raised_by, raised_at, raised_event_id, updated_at) "
             "VALUES ('CH-HOLD', 'V-1', '', '', 0, 1, '', 'open', '', '', '', '2026-03-04T05:00:00.000Z')");
  std::vector<std::string> ids;
  for (const auto& c : m.billing.chargesOf("V-1")) ids.push_back(c.chargeId + ":" + c.status);
  // Cancelled charges stay in the visit's list; only the placeholder is left out.
  EXPECT_EQ(ids, (std::vector<std::string>{a + ":open", b + ":cancelled"}));
  EXPECT_EQ(m.billing.charge("CH-HOLD"), std::nullopt);
  EXPECT_EQ(refusal([&] { m.billing.requireCharge("CH-HOLD"); }), "That charge is not on this device yet.");

  // Prices under the visit's schedule, else self-pay; untariffed services left out.
  m.service("SVC-NOPRICE", "Letter", "records");
  std::map<std::string, std::int64_t> prices = m.billing.pricesFor(std::string("V-1"));
  EXPECT_EQ(prices, (std::map<std::string, std::int64_t>{{"SVC-CONS", 500000}, {"SVC-FBC", 250000}, {"SVC-PCM", 25000}}));
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  // The HMO schedule prices one service, and the list holds that one alone. Missing prices are not
  // filled in from self-pay, just as raising refuses without a tariff.
  EXPECT_EQ(m.billing.pricesFor(std::string("V-HMO")), (std::map<std::string, std::int64_t>{{"SVC-CONS", 400000}}));
  test::MoneyEngine bare;
  // Without a self-pay schedule the price list is empty, where raising a charge would refuse.
  EXPECT_TRUE(bare.billing.pricesFor(std::nullopt).empty());
  EXPECT_EQ(bare.billing.selfPayScheduleId(), std::nullopt);
}

TEST_F(BillingTest, SchemeChargesComeWithTheirClaimLines) {
  EXPECT_TRUE(m.billing.withScheme("P-1").empty());
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.schedule("SCH-NHIA", "NHIA", "nhia");
  // The self-pay schedule is not a scheme.
  EXPECT_EQ(m.billing.schemeScheduleIds(), (std::set<std::string>{"SCH-HMO", "SCH-NHIA"}));
  m.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  m.tariff("SCH-NHIA", "SVC-FBC", 100000, "2026-01-01");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  m.visit("V-NHIA", "P-1", std::string("SCH-NHIA"));
  const std::string hmo = m.billing.raiseCharge("V-HMO", "SVC-CONS", kCashier).chargeId;
  m.clock.advance(std::chrono::seconds(1));
  const std::string nhia = m.billing.raiseCharge("V-NHIA", "SVC-FBC", kCashier).chargeId;
  // This charge would be listed but for its cancellation, and the one on V-1 but for its self-pay
  // schedule.
  const std::string gone = m.billing.raiseCharge("V-HMO", "SVC-CONS", kCashier).chargeId;
  m.billing.cancelCharge(gone, kCashier, "Wrong");
  m.billing.raiseCharge("V-1", "SVC-CONS", kCashier);  // self-pay
  // The claim line is tied to the charge by its id, and nothing here records a payment on it, so
  // its paid amount reads as 0.
  m.db->prepare("INSERT INTO claim_lines (line_id, claim_id, claim_number, scheme_id, charge_id, patient_id, "
                "amount_kobo, submitted_on) VALUES ('L-1', 'CL-1', 'HMO/001', 'S-1', ?, 'P-1', 400000, '2026-03-01')")
      .bind(1, hmo)
      .run();
  std::vector<SchemeCharge> listed = m.billing.withScheme("P-1");
  ASSERT_EQ(listed.size(), 2u);
  // The newest comes first. A charge not yet claimed is listed all the same, with an empty claim.
  EXPECT_EQ(listed[0].charge.chargeId, nhia);
  EXPECT_EQ(listed[0].claim, std::nullopt);
  EXPECT_EQ(listed[1].charge.chargeId, hmo);
  ASSERT_TRUE(listed[1].claim);
  EXPECT_EQ(listed[1].claim->claimNumber, "HMO/001");
  EXPECT_EQ(listed[1].claim->paidKobo, 0);
  selfPay = false;
}

TEST_F(BillingTest, AmountsOwedSumIssuedPaymentsDrawdownsAndDiscounts) {
  const std::string id = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier, 2).chargeId;  // 500000
  auto exec = [&](const std::string& sql) { m.db->prepare(sql).bind(1, id).run(); };
  auto item = [&] { return m.billing.item(*m.billing.charge(id)); };
  // Writes a receipt together with its full allocation to the charge. The number and event id are
  // built from the receipt's id, so each row has its own.
  auto receipt = [&](const std::string& rid, const std::string& status, std::int64_t amount) {
    m.db->prepare("INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, unallocated_kobo, "
                  "status, issued_by, issued_at, issued_at_device, issued_event_id) "
                  "VALUES (?, ?, 'P-1', 'cash', ?, 0, ?, 'U-CASH', '2026-03-04T05:00:00.000Z', 'DEV-A', ?)")
        .bindAll(rid, "N-" + rid, amount, status, "EV-" + rid)
        .run();
    m.db->prepare("INSERT INTO receipt_allocations (receipt_id, charge_id, amount_kobo) VALUES (?, ?, ?)")
        .bindAll(rid, id, amount)
        .run();
  };
  EXPECT_EQ(item().outstandingKobo(), 500000);
  receipt("RC-1", "issued", 100000);
  receipt("RC-2", "voided", 50000);
  exec("INSERT INTO deposit_drawdowns (event_id, deposit_id, charge_id, amount_kobo, drawn_at) "
       "VALUES ('EV-D', 'D-1', ?, 70000, '2026-03-04T05:00:00.000Z')");
  exec("INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, applied_at, "
       "applied_event_id) VALUES ('DC-1', ?, 30000, 'Staff', 'pending', 'U', '2026-03-04T05:00:00.000Z', 'EV-1')");
  OutstandingItem i = item();
  // 100000 from the issued receipt and 70000 drawn from the deposit. The voided receipt's 50000
  // does not count, though its allocation row is still there.
  EXPECT_EQ(i.paidKobo, 170000);
  EXPECT_EQ(i.discountedKobo, 0);
  EXPECT_EQ(i.pendingDiscountKobo, 30000);
  // 500000 - 170000 = 330000. The pending discount is reported beside the debt but lowers it only
  // once authorised, which then gives 300000.
  EXPECT_EQ(i.outstandingKobo(), 330000);
  m.db->exec("UPDATE discounts SET status = 'authorised'");
  EXPECT_EQ(item().outstandingKobo(), 300000);
  m.db->exec("UPDATE receipts SET status = 'voided' WHERE receipt_id = 'RC-1'");
  // Voiding gives the 100000 back to the debt without touching the allocation row: 500000 - 70000
  // - 30000 = 400000.
  EXPECT_EQ(item().outstandingKobo(), 400000);
  receipt("RC-3", "issued", 900000);
  // Paid is now 970000 against 500000 charged; the shortfall below zero is cut off so that it
  // cannot offset other debts in a sum.
  EXPECT_EQ(item().outstandingKobo(), 0);  // over-paid, never negative

  OutstandingItem placeholder{Charge{}, 0, 0, 0};
  placeholder.charge.priceKobo = 0;
  EXPECT_EQ(placeholder.outstandingKobo(), 0);
  OutstandingItem huge{Charge{}, 0, 0, 0};
  huge.charge.priceKobo = INT64_MAX;
  huge.charge.quantity = 4;
  // 4 x INT64_MAX does not fit 64 bits and would overflow as a plain product. The amount stops at
  // 2^62 instead, and stays positive.
  EXPECT_EQ(huge.outstandingKobo(), std::int64_t{1} << 62);
  selfPay = false;
}

// The cancellation may arrive before the charge it cancels. It is held on a placeholder row, and
// the raise then fills in the price and the rest without reopening the charge.
TEST_F(BillingTest, CancelBeforeRaiseStaysCancelled) {
  test::Author other("DEV-B");
  const EventEnvelope cancel = other.sign("billing.charge_cancelled", "CH-9", {{"charge_id", "CH-9"}, {"reason", "Gone"}});
  m.receive({cancel});
  // Read through the projector, which also returns placeholders; the service's own read below
  // hides the row until the raise is here.
  Charge held = *BillingProjector::charge(*m.db, "CH-9");
  EXPECT_EQ(held.status, "cancelled");
  EXPECT_EQ(held.cancelReason, "Gone");
  EXPECT_EQ(held.raisedAt, "");
  EXPECT_EQ(m.billing.charge("CH-9"), std::nullopt);

  test::MoneyEngine author("DEV-C");
  author.standardCatalogue();
  author.patient("P-1");
  author.visit("V-1", "P-1");
  // The same id is raised on a third device that has not seen the cancellation.
  RaisedCharge raised = author.billing.raiseChargeFor(kCashier, std::nullopt, "P-1", "SVC-CONS", std::nullopt, "V-1", 1,
                                                      std::nullopt, std::string("CH-9"));
  m.receive(raised.events);
  Charge c = *m.billing.charge("CH-9");
  EXPECT_EQ(c.status, "cancelled");
  EXPECT_EQ(c.cancelReason, "Gone");
  EXPECT_EQ(c.priceKobo, 500000);
  EXPECT_EQ(c.cancelledEventId, cancel.eventId());
  test::expectSameInEveryOrder({cancel, raised.events[0], raised.events[1]}, test::kBillingTables);
  selfPay = false;  // a cancelled charge whose journal nobody reversed
}

// Two devices apart cancel one charge, void one receipt or close one cash
// session: every device keeps the one written first, whichever reached it first.
TEST_F(BillingTest, OfTwoCancellationsVoidsOrClosingsTheSmallerEventIdStandsInEitherOrder) {
  // One table drives three kinds of event that share a rule: which row the event lands on, and
  // which columns hold the winning event and its reason.
  struct Case {
    std::string type, idKey, id, table, eventColumn, whyColumn, authorA, authorB;
  };
  const std::vector<Case> cases = {
      {"billing.charge_cancelled", "charge_id", "CH-9", "charges", "cancelled_event_id", "cancel_reason", "DEV-F",
       "DEV-G"},
      {"receipt.voided", "receipt_id", "RC-9", "receipts", "voided_event_id", "void_reason", "DEV-B", "DEV-C"},
      {"cash.session_closed", "session_id", "CS-9", "cash_sessions", "closed_event_id", "close_notes", "DEV-D", "DEV-E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    test::Author a(c.authorA), b(c.authorB);
    // The payload carries a reason, notes and a declared sum together, so that one shape serves
    // all three types; each type reads its own fields.
    const EventEnvelope first =
        a.sign(c.type, c.id, {{c.idKey, c.id}, {"reason", "Duplicate"}, {"notes", "Duplicate"}, {"declared_kobo", 100}});
    const EventEnvelope second =
        b.sign(c.type, c.id, {{c.idKey, c.id}, {"reason", "Wrong"}, {"notes", "Wrong"}, {"declared_kobo", 200}});
    // The ids decide and not the order of signing, so the test compares them to learn which event
    // must stand.
    const EventEnvelope& earlier = first.eventId() < second.eventId() ? first : second;
    const EventEnvelope& later = first.eventId() < second.eventId() ? second : first;
    m.receive({later});
    // The smaller id arrives last, so it has to displace what is already on the row. A rule of
    // first come, first kept would fail here.
    m.receive({earlier});
    Statement s = m.db->prepare("SELECT " + c.eventColumn + ", " + c.whyColumn + " FROM " + c.table + " WHERE " +
                                c.idKey + " = ?");
    s.bind(1, c.id);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), earlier.eventId());
    // Reason and notes were given the same text, so the reason also serves to check the closing
    // notes.
    EXPECT_EQ(s.text(1), earlier.payload()["reason"].get<std::string>());
    test::expectSameInEveryOrder({first, second}, test::kBillingTables);
  }
  selfPay = false;
}

TEST_F(BillingTest, TwoRaisesOfOneIdEndTheSameInEitherOrder) {
  test::MoneyEngine a("DEV-C"), b("DEV-B");
  for (auto* d : {&a, &b}) {
    d->standardCatalogue();
    d->patient("P-1");
    d->visit("V-1", "P-1");
  }
  // B's price, quantity and description all differ from A's, so a row mixed from both raises would
  // show.
  b.tariff(kSelfPay, "SVC-CONS", 640000, "2026-03-04");
  b.clock.advance(std::chrono::seconds(2));  // B raises later
  RaisedCharge ra = a.billing.raiseChargeFor(kCashier, std::string("From A"), "P-1", "SVC-CONS", std::nullopt, "V-1", 1,
                                             std::nullopt, std::string("CH-SHARED"));
  // Ids take the real clock's milliseconds: B's must come after A's.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  RaisedCharge rb = b.billing.raiseChargeFor(kCashier, std::string("From B"), "P-1", "SVC-CONS", std::nullopt, "V-1", 2,
                                             std::nullopt, std::string("CH-SHARED"));
  // The ledger's tables are compared too, because each raise brings its own journal and only one
  // of the two may count for the charge.
  std::vector<std::string> tables = test::kBillingTables;
  tables.insert(tables.end(), test::kLedgerTables.begin(), test::kLedgerTables.end());
  test::expectSameInEveryOrder({ra.events[0], ra.events[1], rb.events[0], rb.events[1]}, tables);

  // B's raise arriving first is displaced by A's, which was written first.
  m.receive(rb.events);
  // Only this order tests the displacement: had A's events come first, keeping the first arrival
  // would give the same row.
  m.receive(ra.events);
  Charge c = *m.billing.charge("CH-SHARED");
  EXPECT_EQ(c.description, "From A");
  EXPECT_EQ(c.priceKobo, 500000);
  EXPECT_EQ(c.quantity, 1);
  EXPECT_EQ(c.raisedEventId, ra.events[0].eventId());
  // So does A's journal, and the receivable matches the charge that stands.
  EXPECT_EQ(m.ledger.journalForSource("billing.charge_raised", "CH-SHARED")->journalId, ra.events[1].aggregateId());
  // B's journal alone would make it 2 x 640000 = 1280000, and both together 1780000.
  EXPECT_EQ(balanceOf("1100"), 500000);
}

}  // namespace
}  // namespace morvanta
