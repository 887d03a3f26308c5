// One bound on every amount: an entry above it is refused before anything is
// written, another device's event above it is stored as a refusal, and the
// books, the session's cash and the patient's account go on answering.
#include <climits>

#include "billing_fixture.h"
#include "core/money.h"
#include "ledger/ledger_refused.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;

// The whole payment stays on the patient's account.
const PaymentOptions kOnAccount{std::vector<Allocation>{}};

// Sets up one cashier session, one charge and one deposit, so that each way of entering an amount
// has something to act on.
struct AmountBoundTest : BillingTest {
  void SetUp() override {
    BillingTest::SetUp();
    // Payments and deposits take their receipt numbers from this block.
    m.numbers.addBlock("receipt", 1, 1000, "HUB");
    m.role("TILL", {"billing.receipt.authorise_void"});
    m.staff("U-CASH", "Chidi Eze", {"TILL"});
    session = m.billing.openSession(kCashier, 0).aggregateId();
    charge = m.billing.raiseCharge("V-1", "SVC-CONS", kCashier).chargeId;
    // The draw-down case takes the front of the patient's deposits, so at least one must exist.
    deposit = m.billing.takeDeposit("P-1", kCashier, 100000, "pos", std::nullopt).receiptId;
  }
  std::int64_t events() { return m.scalar("SELECT COUNT(*) FROM events"); }

  std::string session, charge, deposit;
};

TEST_F(AmountBoundTest, EveryAmountGivenIsHeldToOneBound) {
  // The placeholder is filled with each case's field name, so a refusal must name the right field
  // and not merely say that something is too large.
  const std::string tooLarge = std::string(kAmountTooLarge) + " [%s: " + kAmountTooLargeHint + "]";
  struct Kind {
    const char* name;
    const char* field;
    std::function<void(std::int64_t)> enter;
  };
  // Each float attempt uses a new cashier, U-F1, U-F2 and so on, so a session opened by an earlier
  // attempt cannot affect the next.
  int cashier = 0;
  // For the price case the amount becomes a quantity, rounded up so that the total is never below
  // it: 1000001 gives 3 units, or 1500000 kobo. Rounded down, an amount just above the bound could
  // give a total that is not. For INT64_MAX the total would be 9223372036855000000, which no
  // longer fits in 64 bits, so the refusal must not depend on a wrapped product.
  const std::vector<Kind> kinds = {
      {"payment", "amount", [&](std::int64_t a) { m.billing.takePayment("P-1", kCashier, a, "pos", std::nullopt, kOnAccount); }},
      {"deposit", "amount", [&](std::int64_t a) { m.billing.takeDeposit("P-1", kCashier, a, "pos", std::nullopt); }},
      {"refund", "amount",
       [&](std::int64_t a) { run(m.billing.refund("P-1", kCashier, a, "U-CASH", "pos", "Overpaid", std::nullopt)); }},
      {"draw-down", "amount",
       [&](std::int64_t a) { m.billing.drawDeposit(m.billing.depositsOf("P-1").front().depositId, kCashier, a, charge); }},
      {"wallet", "amount", [&](std::int64_t a) { m.billing.payFromWallet("P-1", kCashier, std::nullopt, a); }},
      {"lodgement", "amount", [&](std::int64_t a) { m.billing.lodge(kCashier, a, "Zenith Bank", std::nullopt, std::nullopt); }},
      {"discount", "amount", [&](std::int64_t a) { m.billing.applyDiscount(charge, kCashier, a, "Hardship"); }},
      {"float", "float",
       [&](std::int64_t a) { m.billing.openSession(Actor{"U-F" + std::to_string(++cashier), "cashier"}, a); }},
      {"declared cash", "declared", [&](std::int64_t a) { m.billing.closeSession(session, kCashier, a, std::nullopt); }},
      {"opening balance", "amount",
       [&](std::int64_t a) { m.billing.recordOpeningBalance("P-1", a, "2026-03-01", std::nullopt); }},
      // A consultation is ₦5,000.00: the price times the quantity is held to the bound.
      {"price", "quantity",
       [&](std::int64_t a) { m.billing.raiseCharge("V-1", "SVC-CONS", kCashier, a / 500000 + (a % 500000 != 0)); }},
  };
  for (const Kind& kind : kinds) {
    const std::string expected = [&] {
      std::string text = tooLarge;
      text.replace(text.find("%s"), 2, kind.field);
      return text;
    }();
    // At the bound: whatever else is said, never that it is too large.
    EXPECT_NE(refusal([&] { kind.enter(kMaxAmountKobo); }), expected) << kind.name;
    // The smallest amount above the bound, then 2^62, two of which add up to more than 64 signed
    // bits hold, then the largest value there is.
    for (std::int64_t above : {kMaxAmountKobo + 1, std::int64_t{1} << 62, std::int64_t{INT64_MAX}}) {
      // Counted afresh for each try, because the entry at the bound may have succeeded and written
      // events.
      const std::int64_t before = events();
      EXPECT_EQ(refusal([&] { kind.enter(above); }), expected) << kind.name << " " << above;
      EXPECT_EQ(events(), before) << kind.name << " " << above << ": nothing written";
    }
  }
  // A journal line of the ledger's own callers.
  for (std::int64_t above : {kMaxAmountKobo + 1, std::int64_t{INT64_MAX}}) {
    // Debit and credit are equal, so the journal balances and its size is the only thing left to
    // refuse. The catch lets the message be checked; an exception of another type fails the test.
    try {
      m.ledger.postJournal(kCashier, "C", {{"1000", above, 0}, {"1100", 0, above}}, "Too much", "X-1", "test.big");
      ADD_FAILURE() << "posted " << above;
    } catch (const LedgerRefused& e) {
      EXPECT_STREQ(e.what(), kAmountTooLarge);
    }
  }
  // Two payments of 2^62 each are refused alone; the books still add up.
  EXPECT_TRUE(m.ledger.trialBalance().balanced());
  // Both add up stored amounts, so an oversized one that had slipped in would show here.
  EXPECT_NO_THROW(m.billing.expectedCash(session));
  EXPECT_NO_THROW(m.billing.account("P-1"));
}

TEST_F(AmountBoundTest, AnotherDevicesAmountAboveTheBoundIsARefusalAndTheRestOfItsBatchGoesOn) {
  // Events another device wrote as they would be, but for their amounts. The
  // receipt that is taken arrives without its journal.
  selfPay = false;
  // A complete engine with the same patient and visit, so that the payment below yields a real
  // receipt and journal to alter.
  test::MoneyEngine other("DEV-B");
  other.standardCatalogue();
  other.patient("P-1");
  other.visit("V-1", "P-1");
  other.numbers.addBlock("receipt", 500, 599, "HUB");
  IssuedReceipt paid = other.billing.takePayment("P-1", kCashier, 70000, "pos", std::nullopt, kOnAccount);
  test::Author b("DEV-C");
  // Copies an event's payload, changes it and signs it anew under the given aggregate id, so the
  // event stays well formed and only the chosen fields differ.
  auto with = [&](const EventEnvelope& e, const std::function<void(Json&)>& change, const std::string& id) {
    Json payload = e.payload();
    change(payload);
    return b.sign(e.eventType(), id, payload, kCashier);
  };
  // Amount and unallocated part are raised together: the original payment was wholly on account,
  // and the altered one still is.
  const EventEnvelope receipt = with(
      paid.events.front(),
      [](Json& p) {
        p["receipt_id"] = "RC-BIG";
        p["amount_kobo"] = INT64_MAX;
        p["unallocated_kobo"] = INT64_MAX;
      },
      "RC-BIG");
  // The payment's second event is its journal. Only sides that are not zero are raised, so each
  // line stays a debit or a credit and the size is what stands out.
  const EventEnvelope journal = with(
      paid.events[1],
      [](Json& p) {
        p["journal_id"] = "J-BIG";
        p["source_id"] = "RC-BIG";
        for (Json& line : p["lines"]) {
          for (const char* side : {"debit_kobo", "credit_kobo"}) {
            if (line.value(side, 0) != 0) line[side] = std::int64_t{1} << 62;
          }
        }
      },
      "J-BIG");
  // The portal signs this one, as a price one kobo above the bound.
  const EventEnvelope tariff = m.portal.sign("catalog.tariff_published", "SCH-SELF/SVC-FBC",
                                      {{"schedule_id", "SCH-SELF"}, {"service_id", "SVC-FBC"},
                                       {"price_kobo", kMaxAmountKobo + 1}, {"effective_from", "2026-03-01"}},
                                      test::kPortal);
  // Only the receipt id changes; the amount stays 70000. It comes last in the batch, so it is
  // taken only if the refusals before it do not stop the rest.
  const EventEnvelope fine = with(
      paid.events.front(), [](Json& p) { p["receipt_id"] = "RC-FINE"; }, "RC-FINE");
  ReceiveOutcome outcome = m.receive({receipt, journal, tariff, fine});
  // All four count as stored: a refusal concerns the projection, not the keeping of the event.
  EXPECT_EQ(outcome.stored, 4);
  std::set<std::string> refused;
  for (const ProjectionRefusal& r : outcome.refusals) refused.insert(r.eventId + "/" + r.projector);
  // Each oversized event is refused by one projector, the one that would have kept its amount. A
  // set is used because the order of refusals does not matter.
  EXPECT_EQ(refused, (std::set<std::string>{receipt.eventId() + "/billing", journal.eventId() + "/ledger",
                                            tariff.eventId() + "/control_plane"}));
  EXPECT_FALSE(m.billing.receipt("RC-BIG"));
  EXPECT_TRUE(m.billing.receipt("RC-FINE"));
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM tariffs WHERE price_kobo > 1000000000000"), 0);
  EXPECT_TRUE(m.ledger.trialBalance().balanced());
  EXPECT_NO_THROW(m.billing.expectedCash(session));
  EXPECT_NO_THROW(m.billing.account("P-1"));
}

}  // namespace
}  // namespace morvanta
