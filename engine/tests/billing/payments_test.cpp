/*
 * Exercises how money taken from a patient becomes a receipt, a ledger journal and notices to the
 * departments whose charges it pays. The tests start from a fixture with two charges on V-1 and a
 * single real receipt number, so a second receipt falls back to a provisional one. Payments go
 * through pay() into takePayment; the last test instead feeds in a receipt signed by another
 * device and reads back the rows folded from it. Cash needs an open session, so a test either
 * opens one first or pays by another method.
 */
#include "billing/billing_projector.h"
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::Author;
using test::BillingTest;
using test::kCashier;
using test::kSelfPay;
using test::typesOf;
using Lines = std::vector<JournalLine>;
using Options = PaymentOptions;

struct PaymentTest : BillingTest {
  std::string lab, drug;

  void SetUp() override {
    BillingTest::SetUp();
    // The block runs from 1 to 1, so one receipt gets MVH-R-000001 and the next is provisional. A
    // wider block would break the PROV- expectations and the headroom checks that look for exactly
    // 1.
    m.numbers.addBlock("receipt", 1, 1, "HUB");
    lab = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier).chargeId;   // 250000, "laboratory"
    // The second between the charges makes the laboratory one clearly the older, which fixes the
    // order when a payment is spread oldest first.
    m.clock.advance(std::chrono::seconds(1));
    drug = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;  // 25000, "pharmacy"
  }
  // Default options leave the allocations unset, which asks for the automatic spread over open
  // charges. An empty vector is a different request: allocate nothing.
  IssuedReceipt pay(std::int64_t amount, const std::string& method = "cash", Options options = {},
                    const std::string& patient = "P-1") {
    // The reference is padded on purpose; the stored receipt is expected to hold it trimmed, as
    // "POS 1188".
    return m.billing.takePayment(patient, kCashier, amount, method, std::string("  POS 1188 "), options);
  }
};

TEST_F(PaymentTest, PaymentIsNumberedJournalledAndNoticedInOneGo) {
  const std::string session = m.billing.openSession(kCashier, 10000).aggregateId();
  // 300000 pays the 250000 and the 25000 in full and leaves 25000 unallocated. That remainder
  // merely happens to equal the pharmacy charge.
  IssuedReceipt r = pay(300000);
  EXPECT_EQ(r.receiptNumber, "MVH-R-000001");
  EXPECT_FALSE(r.provisional);
  EXPECT_EQ(r.amountKobo, 300000);
  EXPECT_EQ(typesOf(r.events), (std::vector<std::string>{"receipt.issued", "ledger.journal_posted",
                                                          "dispense.payment_recorded", "lab.payment_recorded"}));
  const EventEnvelope& issued = r.events[0];
  // The options named no visit, so V-1 can only have come from the charges being paid.
  EXPECT_EQ(issued.correlationId(), "V-1");
  EXPECT_EQ(issued.payload()["allocations"],
            (Json::array({{{"charge_id", lab}, {"amount_kobo", 250000}}, {{"charge_id", drug}, {"amount_kobo", 25000}}})));
  // Starts at 1 because the receipt event is the root: the journal and both notices name it as
  // their cause.
  for (std::size_t i = 1; i < r.events.size(); ++i) EXPECT_EQ(r.events[i].causationId(), issued.eventId());
  // Each department hears of its own charge only.
  EXPECT_EQ(r.events[2].payload(),
            (Json{{"receipt_id", r.receiptId}, {"receipt_number", "MVH-R-000001"},
                  {"allocations", Json::array({{{"charge_id", drug}, {"amount_kobo", 25000}}})}}));
  EXPECT_EQ(r.events[3].payload()["allocations"], (Json::array({{{"charge_id", lab}, {"amount_kobo", 250000}}})));

  Journal j = *m.ledger.journalForSource("receipt.issued", r.receiptId);
  EXPECT_EQ(j.memo, "Receipt MVH-R-000001");
  // The journal carries the whole 300000, so the unallocated 25000 is credited to 1100 along with
  // the rest and not split off to another account.
  EXPECT_EQ(m.ledger.linesOf(j.journalId), (Lines{{"1000", 300000, 0}, {"1100", 0, 300000}}));
  Receipt row = *m.billing.receipt(r.receiptId);
  EXPECT_EQ(row.sessionId, session);
  EXPECT_EQ(row.unallocatedKobo, 25000);
  EXPECT_EQ(row.reference, "POS 1188");
  EXPECT_EQ(row.issuedAtDevice, "DEV-A");
  EXPECT_EQ(m.billing.allocationsOf(r.receiptId).size(), 2u);
  for (const auto& item : m.billing.outstandingItems("P-1")) EXPECT_EQ(item.outstandingKobo(), 0);

  // The blocks are used up: a provisional number, with no session needed for
  // a transfer, and a wholly unallocated receipt.
  IssuedReceipt next = pay(5000, "transfer", {.allocations = std::vector<Allocation>{}});
  EXPECT_EQ(next.receiptNumber, "PROV-DEV-A-0001");
  EXPECT_TRUE(next.provisional);
  EXPECT_EQ(typesOf(next.events), (std::vector<std::string>{"receipt.issued", "ledger.journal_posted"}));
  // With no charge paid and no visit given there is nothing to correlate the receipt with.
  EXPECT_EQ(next.events[0].correlationId(), std::nullopt);
  Receipt prov = *m.billing.receipt(next.receiptId);
  EXPECT_TRUE(prov.provisional);
  EXPECT_EQ(prov.provisionalNumber, "PROV-DEV-A-0001");
  EXPECT_EQ(m.ledger.linesOf(m.ledger.journalForSource("receipt.issued", next.receiptId)->journalId),
            (Lines{{"1010", 5000, 0}, {"1100", 0, 5000}}));
}

TEST_F(PaymentTest, RefusalsComeInCheckOrderAndLeaveNothing) {
  m.patient("P-OLD", "merged", std::string("P-1"));
  m.patient("P-NEW", "active", std::nullopt, false);
  m.schedule("SCH-HMO", "Sunshine HMO", "hmo");
  m.tariff("SCH-HMO", "SVC-CONS", 400000, "2026-01-01");
  m.visit("V-HMO", "P-1", std::string("SCH-HMO"));
  m.visit("V-2", "P-1");
  // This charge is on one of P-1's own visits but is owed by the scheme, so paying it as the
  // patient is refused.
  const std::string scheme = m.billing.raiseCharge("V-HMO", "SVC-CONS", kCashier).chargeId;
  // An ordinary open charge of P-1 on another visit. It is refused below only because that payment
  // is limited to V-1.
  const std::string elsewhere = m.billing.raiseCharge("V-2", "SVC-CONS", kCashier).chargeId;
  auto with = [](std::vector<Allocation> a, std::optional<std::string> visit = std::nullopt) {
    return Options{std::move(a), std::move(visit)};
  };
  struct Case {
    std::string patient, method;
    std::int64_t amount;
    Options options;
    std::string refused;
  };
  // Where it can, a row also carries faults that later checks would catch, so its message proves
  // which check runs first. The first row has a bad method, a zero amount and an unknown patient,
  // and must be refused for the method. Reordering the checks in takePayment changes these
  // messages. Later rows isolate one rule: 50 and 50 on the same charge add up to the 100 paid, so
  // only the repeated charge is wrong. Amounts are kobo and messages show them divided by 100, so
  // 260000 reads as 2,600.00.
  const std::vector<Case> cases = {
      {"P-NONE", "Cheque", 0, {}, "\"Cheque\" is not a payment method. [method: Choose a method.]"},
      {"P-NONE", "deposit", 0, {},
       "To pay from a deposit, draw it down against the charge instead. [method: Use Draw from deposit.]"},
      {"P-NONE", "cash", 0, {}, "The amount must be more than zero. [amount: Enter an amount.]"},
      {"P-NONE", "cash", 100, {},
       "That patient is not on this device yet. Wait for the registration to sync, then try again."},
      {"P-NEW", "cash", 100, {},
       "That patient is not on this device yet. Wait for the registration to sync, then try again."},
      {"P-OLD", "cash", 100, {}, "This record was merged into P-1. Take the payment on the surviving record."},
      {"P-1", "cash", 100, {}, "Open a cash session before taking cash. [session: Open a session.]"},
      {"P-1", "pos", 100, with({{"CH-NONE", 1}}), "Charge CH-NONE is not an open charge of this patient."},
      {"P-1", "pos", 400000, with({{scheme, 1}}), "Charge " + scheme + " is not an open charge of this patient."},
      {"P-1", "pos", 100, with({{lab, 1}, {elsewhere, 1}}, "V-1"),
       "Charge " + elsewhere + " is not an open charge of this patient."},
      {"P-1", "pos", 100, with({{lab, 50}, {lab, 50}}),
       "Charge " + lab + " is named twice in the allocations. [allocations: Name each charge once.]"},
      {"P-1", "pos", 100, with({{lab, 0}}), "An allocation must be more than zero."},
      {"P-1", "pos", 900000, with({{lab, 260000}}),
       "\u20A62,600.00 is more than the \u20A62,500.00 outstanding on Full blood count."},
      {"P-1", "pos", 100000, with({{lab, 250000}, {drug, 25000}}),
       "The allocations (\u20A62,750.00) are more than the amount paid (\u20A61,000.00)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { pay(c.amount, c.method, c.options, c.patient); }), c.refused);
  }
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'receipt.issued'"), 0);
  // The single number is still free, so none of the refused payments used it up.
  EXPECT_EQ(m.numbers.headroom("receipt").remaining, 1);

  // A refusal of the ledger inside the transaction undoes the reservation,
  // the receipt's event and its projection.
  m.db->exec("DELETE FROM accounts WHERE code = '1010'");
  // Taken after the account is deleted and before the payment, so the comparison covers events of
  // every type and not just receipts.
  const std::int64_t events = m.store->count();
  // A pos payment posts to 1010, so the missing account makes the ledger refuse after the receipt
  // has been started. The checks that follow expect no trace of it in the events, the receipts,
  // the allocations or the number block.
  EXPECT_THROW(pay(1000, "pos"), LedgerRefused);
  EXPECT_EQ(m.store->count(), events);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM receipts"), 0);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM receipt_allocations"), 0);
  EXPECT_EQ(m.numbers.headroom("receipt").remaining, 1);
  m.ledger.ensureChart();
  selfPay = false;  // the HMO charge is the scheme's
}

TEST_F(PaymentTest, EachDepartmentHearsOfItsOwnCharges) {
  m.service("SVC-LAB", "Malaria smear", "lab");
  m.service("SVC-XR", "Chest X-ray", "radiology");
  m.service("SVC-OP", "Hernia repair", "procedures");
  m.service("SVC-CARD", "Hospital card", "records");
  m.fromPortal("catalog.procedure_upserted", "PR-1",
               {{"procedure_id", "PR-1"}, {"code", "HR"}, {"name", "Hernia repair"}, {"service_id", "SVC-OP"}});
  for (const char* s : {"SVC-LAB", "SVC-XR", "SVC-OP", "SVC-CARD"}) m.tariff(kSelfPay, s, 1000, "2026-02-01");
  const std::string smear = m.billing.raiseCharge("V-1", "SVC-LAB", kCashier).chargeId;
  const std::string xray = m.billing.raiseCharge("V-1", "SVC-XR", kCashier).chargeId;
  const std::string op = m.billing.raiseCharge("V-1", "SVC-OP", kCashier).chargeId;
  const std::string cons = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId;
  // This charge belongs to the patient's account and has no visit. Its fee is 1000, paid below as
  // 400 and then 600.
  const std::string card = m.billing.raiseAccountCharge("P-1", "SVC-CARD", kCashier, std::nullopt, 1).chargeId;
  cardFor(card);

  // A consultation alone tells no department.
  EXPECT_EQ(typesOf(pay(500000, "pos", {.allocations = std::vector<Allocation>{{cons, 500000}}}).events),
            (std::vector<std::string>{"receipt.issued", "ledger.journal_posted"}));
  // "lab" and "laboratory" services are both the laboratory's; part of the
  // card fee leaves the card unpaid.
  IssuedReceipt r = pay(278400, "pos",
                        {.allocations = std::vector<Allocation>{
                             {lab, 250000}, {drug, 25000}, {smear, 1000}, {xray, 1000}, {op, 1000}, {card, 400}}});
  // The allocations add up to exactly 278400. The card's 400 brings no event of its own, since 600
  // of the fee is still owed.
  EXPECT_EQ(typesOf(r.events),
            (std::vector<std::string>{"receipt.issued", "ledger.journal_posted", "dispense.payment_recorded",
                                      "lab.payment_recorded", "radiology.payment_recorded",
                                      "theatre.payment_recorded"}));
  EXPECT_EQ(r.events[3].payload()["allocations"],
            (Json::array({{{"charge_id", lab}, {"amount_kobo", 250000}}, {{"charge_id", smear}, {"amount_kobo", 1000}}})));
  EXPECT_EQ(r.events[5].payload()["allocations"], (Json::array({{{"charge_id", op}, {"amount_kobo", 1000}}})));
  // The payment that clears the card's fee marks it paid, naming that receipt.
  IssuedReceipt rest = pay(600, "pos", {.allocations = std::vector<Allocation>{{card, 600}}});
  // Asserted, not merely expected, because the lines below read the last event as the card notice.
  ASSERT_EQ(typesOf(rest.events).back(), "patient.card_paid");
  const EventEnvelope& paid = rest.events.back();
  EXPECT_EQ(paid.aggregateType(), "patient");
  EXPECT_EQ(paid.aggregateId(), "P-1");
  EXPECT_EQ(paid.payload(), (Json{{"card_id", "CARD-1"}, {"patient_id", "P-1"}, {"receipt_id", rest.receiptId}}));
  // The notice is caused by the receipt that completed the fee, not by the earlier part payment.
  EXPECT_EQ(paid.causationId(), rest.events.front().eventId());

  // Elements of no use are dropped without error.
  EXPECT_TRUE(m.billing.moduleAllocations({{"CH-NONE", 5}, {lab, 0}}, "lab").empty());
  EXPECT_TRUE(m.billing.cardNotices("R-X", {}, kCashier, "C").empty());
}

TEST_F(PaymentTest, OldestFirstOverpaymentStandsAsCredit) {
  m.billing.openSession(kCashier, 0);
  // 400000 less the 275000 owed leaves 125000. The same sum shows as a balance of -125000 on 1100,
  // since the charges put 275000 there and the payment takes off 400000.
  IssuedReceipt r = pay(400000);  // 275000 owed
  EXPECT_EQ(m.billing.receipt(r.receiptId)->unallocatedKobo, 125000);
  EXPECT_EQ(balanceOf("1100"), -125000);
  // A patient who owes nothing gets a wholly unallocated receipt.
  m.patient("P-2");
  IssuedReceipt none = pay(3000, "staff_account", {}, "P-2");
  // The allocations are present as an empty array, not left out of the payload.
  EXPECT_EQ(none.events[0].payload()["allocations"], Json::array());
  EXPECT_EQ(m.ledger.linesOf(m.ledger.journalForSource("receipt.issued", none.receiptId)->journalId),
            (Lines{{"1170", 3000, 0}, {"1100", 0, 3000}}));
}

TEST_F(PaymentTest, IssuedReceiptsProjectOnceWhateverArrives) {
  Author other("DEV-B");
  // Only two of the five allocations are usable: 500 and 400, together the 900 paid. The others
  // have a blank charge id, no charge id, or are plain text. The payload also omits the method and
  // any provisional flag.
  auto issued = other.sign("receipt.issued", "R-1",
                           {{"receipt_id", "R-1"},
                            {"receipt_number", "PROV-DEV-B-0003"},
                            {"patient_id", "P-1"},
                            {"amount_kobo", 900},
                            {"allocations", Json::array({{{"charge_id", lab}, {"amount_kobo", 500}},
                                                         {{"charge_id", ""}, {"amount_kobo", 5}},
                                                         {{"amount_kobo", 5}},
                                                         "CH-TEXT",
                                                         {{"charge_id", "CH-LATER"}, {"amount_kobo", 400}}})}});
  m.receive({issued});
  Receipt r = *m.billing.receipt("R-1");
  // Nothing in the payload says so outright; the receipt counts as provisional because of its
  // PROV- number.
  EXPECT_TRUE(r.provisional);
  EXPECT_EQ(r.provisionalNumber, "PROV-DEV-B-0003");
  EXPECT_EQ(r.method, "cash");
  EXPECT_EQ(r.amountKobo, 900);
  EXPECT_EQ(r.status, "issued");
  EXPECT_EQ(r.issuedAtDevice, "DEV-B");
  EXPECT_EQ(r.visitId, std::nullopt);
  std::vector<ReceiptAllocation> allocations = m.billing.allocationsOf("R-1");
  std::sort(allocations.begin(), allocations.end(), [](auto& a, auto& b) { return a.chargeId < b.chargeId; });
  EXPECT_EQ(allocations, (std::vector<ReceiptAllocation>{{"R-1", lab, 500}, {"R-1", "CH-LATER", 400}}));  // ULIDs sort first
  // The charge not seen yet is a placeholder, owing nothing until it is raised.
  EXPECT_EQ(m.billing.charge("CH-LATER"), std::nullopt);
  // The projector's own lookup returns the placeholder row, marked by an empty raisedAt, while the
  // service's lookup above hides it.
  EXPECT_EQ(BillingProjector::charge(*m.db, "CH-LATER")->raisedAt, "");

  // A second copy changes nothing; a placeholder receipt is not a receipt.
  const std::string before = m.dump({"receipts", "receipt_allocations"});
  // Applied straight to the projector, so it is the fold itself that must tolerate the repeat.
  m.db->transaction([&] { m.projector("billing").apply(*m.db, issued); });
  EXPECT_EQ(m.dump({"receipts", "receipt_allocations"}), before);
  // Creates a bare row for a receipt whose event has not come. The service must treat it as
  // absent, both in the optional lookup and in the one that refuses.
  m.db->transaction([&] { BillingProjector::ensureReceipt(*m.db, "R-EARLY"); });
  EXPECT_EQ(m.billing.receipt("R-EARLY"), std::nullopt);
  EXPECT_EQ(refusal([&] { m.billing.requireReceipt("R-EARLY"); }), "That receipt is not on this device yet.");
  selfPay = false;  // a receipt from elsewhere whose journal has not come with it
}

}  // namespace
}  // namespace morvanta
