/*
 * Checks how money paid ahead of treatment is taken, held and spent. A deposit is issued as a
 * receipt plus a deposit event plus a journal, and its balance is what was taken less the draws
 * recorded against it. Charges are then settled either through the patient's wallet, which spreads
 * a payment over several deposits, or by drawing one named deposit. The last test skips these
 * calls and feeds signed events straight in, to show that the stored rows do not depend on arrival
 * order. Amounts are in kobo, so 2500 reads as ₦25.00 in a refusal.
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

struct DepositTest : BillingTest {
  void SetUp() override {
    BillingTest::SetUp();
    // Taking a deposit uses up a receipt number, so the block has to exist before any test calls
    // take(). It starts at 1, which is why the first receipt below is MVH-R-000001.
    m.numbers.addBlock("receipt", 1, 100, "HUB");
  }
  // Relies on the event order receipt, deposit, journal: index 1 is the deposit event, and its
  // aggregate id is the deposit's id.
  std::string depositOf(const IssuedReceipt& r) { return r.events[1].aggregateId(); }
  // The clock moves on one second per call so that deposits have distinct times; the tests of
  // oldest-first and newest-first order depend on it. The reference is padded with spaces on
  // purpose, and is expected back trimmed.
  IssuedReceipt take(std::int64_t amount, const std::string& method = "pos") {
    m.clock.advance(std::chrono::seconds(1));
    return m.billing.takeDeposit("P-1", kCashier, amount, method, std::string(" TRX-9 "));
  }
};

TEST_F(DepositTest, DepositIsAReceiptHeldOnTheDepositsAccount) {
  // Each row is method and amount, then the message. The cash row is refused because no session is
  // open yet, so this loop has to run before openSession below.
  const std::vector<std::pair<std::pair<std::string, std::int64_t>, std::string>> refused = {
      {{"hmo", 100}, "A deposit is taken in cash, by POS, transfer or Paystack. [method: Choose cash, POS, transfer or Paystack.]"},
      {{"deposit", 100}, "A deposit is taken in cash, by POS, transfer or Paystack. [method: Choose cash, POS, transfer or Paystack.]"},
      {{"pos", 0}, "The amount must be more than zero. [amount: Enter an amount.]"},
      {{"cash", 100}, "Open a cash session before taking cash. [session: Open a session.]"},
  };
  for (const auto& [args, message] : refused) {
    // The init-capture gives the lambda an ordinary reference, since C++17 does not let a lambda
    // capture a structured binding directly.
    EXPECT_EQ(refusal([&, &args = args] { m.billing.takeDeposit("P-1", kCashier, args.second, args.first, std::nullopt); }), message);
  }
  EXPECT_EQ(refusal([&] { m.billing.takeDeposit("P-NONE", kCashier, 100, "pos", std::nullopt); }),
            "That patient is not on this device yet. Wait for the registration to sync, then try again.");
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'cash.deposit_taken'"), 0);

  IssuedReceipt r = take(5000, "transfer");
  EXPECT_EQ(r.receiptNumber, "MVH-R-000001");
  EXPECT_EQ(typesOf(r.events), (std::vector<std::string>{"receipt.issued", "cash.deposit_taken", "ledger.journal_posted"}));
  EXPECT_EQ(r.events[1].payload(), (Json{{"deposit_id", depositOf(r)}, {"patient_id", "P-1"}, {"amount_kobo", 5000},
                                         {"method", "transfer"}, {"receipt_id", r.receiptId}}));
  EXPECT_LT(r.receiptId, depositOf(r));  // the receipt's id is drawn first
  Receipt receipt = *m.billing.receipt(r.receiptId);
  // No charge has been paid, so the whole 5000 is still unallocated on the receipt.
  EXPECT_EQ(receipt.unallocatedKobo, 5000);
  EXPECT_EQ(receipt.sessionId, std::nullopt);
  EXPECT_EQ(receipt.reference, "TRX-9");
  Journal j = *m.ledger.journalForSource("receipt.issued", r.receiptId);
  EXPECT_EQ(j.memo, "Deposit, receipt MVH-R-000001");
  // Lines read account, debit, credit. The transfer is debited to 1010 and credited to 2100, the
  // account that later draws debit again.
  EXPECT_EQ(m.ledger.linesOf(j.journalId), (Lines{{"1010", 5000, 0}, {"2100", 0, 5000}}));
  EXPECT_EQ(m.billing.depositBalance(depositOf(r)), 5000);
  EXPECT_EQ(m.billing.walletBalance("P-1"), 5000);

  // A cash deposit in the cashier's session.
  const std::string session = m.billing.openSession(kCashier, 0).aggregateId();
  IssuedReceipt cash = take(700, "cash");
  EXPECT_EQ(m.billing.receipt(cash.receiptId)->sessionId, session);
  // The cash deposit was taken after the transfer, so finding it at the front shows that the list
  // runs newest first, the opposite of the order in which the wallet spends.
  EXPECT_EQ(m.billing.depositsOf("P-1").front().depositId, depositOf(cash));
}

TEST_F(DepositTest, WalletPaysEachChargeFromTheOldestDepositFirst) {
  m.service("SVC-DRESS", "Dressing", "procedure");
  m.tariff(kSelfPay, "SVC-DRESS", 6000, "2026-02-01");
  const std::string older = depositOf(take(5000));
  const std::string newer = depositOf(take(3000));
  const std::string charge = m.billing.raiseCharge("V-1", "SVC-DRESS", kCashier).chargeId;

  // With no allocations given, the wallet picks the charges itself. The 6000 takes all 5000 of the
  // older deposit and 1000 of the newer one, which leaves 2000. Each deposit touched gives its own
  // draw and journal, hence four events.
  std::vector<EventEnvelope> paid = m.billing.payFromWallet("P-1", kCashier, std::nullopt, 6000);
  EXPECT_EQ(typesOf(paid), (std::vector<std::string>{"cash.deposit_drawn", "ledger.journal_posted",
                                                      "cash.deposit_drawn", "ledger.journal_posted"}));
  EXPECT_EQ(paid[0].aggregateId(), older);
  EXPECT_EQ(paid[0].payload()["amount_kobo"], 5000);
  EXPECT_EQ(paid[2].aggregateId(), newer);
  EXPECT_EQ(paid[2].payload()["amount_kobo"], 1000);
  EXPECT_EQ(paid[0].correlationId(), "V-1");
  // The journal's source is the draw's event id, not the deposit id, because one deposit can be
  // drawn many times and each draw needs its own journal.
  Journal j = *m.ledger.journalForSource("cash.deposit_drawn", paid[0].eventId());
  EXPECT_EQ(j.memo, "Deposit drawn against Dressing");
  EXPECT_EQ(m.ledger.linesOf(j.journalId), (Lines{{"2100", 5000, 0}, {"1100", 0, 5000}}));
  EXPECT_EQ(m.billing.walletBalance("P-1"), 2000);
  EXPECT_EQ(m.billing.depositBalance(older), 0);
  EXPECT_EQ(m.billing.outstandingItems("P-1").front().outstandingKobo(), 0);

  // Only what is owed is paid from the wallet.
  m.billing.raiseCharge("V-1", "SVC-PCM", kCashier);  // 25000 is more than the wallet
  // 2500 is well within the 25000 now owed, so it is the 2000 left in the wallet that stops the
  // payment.
  EXPECT_EQ(refusal([&] { m.billing.payFromWallet("P-1", kCashier, std::nullopt, 2500); }),
            "The wallet holds \u20A620.00; \u20A625.00 cannot be paid from it. Top it up, or take the rest another "
            "way. [amount: At most \u20A620.00.]");
}

TEST_F(DepositTest, WalletPaymentsRefuseInTheirOrderAndLeaveNothing) {
  m.schedule("SCH-NHIA", "NHIA", "nhia");
  m.tariff("SCH-NHIA", "SVC-CONS", 4000, "2026-01-01");
  m.visit("V-NHIA", "P-1", std::string("SCH-NHIA"));
  const std::string deposit = depositOf(take(100000));
  const std::string drug = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;  // 25000, pharmacy
  // This charge is billed to the scheme, so its 4000 is not part of what the wallet may pay: the
  // 40000 case below is told that ₦250.00 is owed, the drug alone.
  const std::string nhia = m.billing.raiseCharge("V-NHIA", "SVC-CONS", kCashier).chargeId;
  const std::int64_t before = m.store->count();
  struct Case {
    std::optional<std::vector<Allocation>> allocations;
    std::int64_t amount;
    std::string refused;
  };
  // The rows follow the order of the checks: amount, wallet balance, each allocation, then the
  // totals. The 25001 row shows that an entry is checked before the sum, since 30000 is also more
  // than the allocations. With allocations given, their sum is what counts as owed: 2000 allocated
  // refuses an amount of 3000 as too much and one of 1000 as too little.
  const std::vector<Case> cases = {
      {std::nullopt, 0, "The amount must be more than zero. [amount: Enter an amount.]"},
      {std::nullopt, 100001,
       "The wallet holds \u20A61,000.00; \u20A61,000.01 cannot be paid from it. Top it up, or take the rest another "
       "way. [amount: At most \u20A61,000.00.]"},
      {std::nullopt, 40000, "Only \u20A6250.00 is owed; the wallet pays no more than that. [amount: At most \u20A6250.00.]"},
      {std::vector<Allocation>{{nhia, 100}}, 100, "Charge " + nhia + " is not an open charge of this patient."},
      {std::vector<Allocation>{{drug, 0}}, 100, "\u20A60.00 is not what is outstanding on Paracetamol."},
      {std::vector<Allocation>{{drug, 25001}}, 30000, "\u20A6250.01 is not what is outstanding on Paracetamol."},
      {std::vector<Allocation>{{drug, 2000}}, 3000, "Only \u20A620.00 is owed; the wallet pays no more than that. [amount: At most \u20A620.00.]"},
      {std::vector<Allocation>{{drug, 2000}}, 1000, "The allocations are more than the amount. [amount: At most \u20A620.00.]"},
      // Each entry passes on its own; the second draw finds too little left.
      {std::vector<Allocation>{{drug, 20000}, {drug, 20000}}, 40000,
       "Only \u20A650.00 is outstanding on Paracetamol. [amount: At most \u20A650.00.]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { m.billing.payFromWallet("P-1", kCashier, c.allocations, c.amount); }), c.refused);
  }
  // The last case fails on its second draw, after 20000 of the 25000 was already covered. An
  // unchanged event count and a full deposit show that the first draw did not survive the failure.
  EXPECT_EQ(m.store->count(), before);
  EXPECT_EQ(m.billing.depositBalance(deposit), 100000);

  // The wallet's notices name ids of their own; the cards' the first deposit drawn.
  std::vector<EventEnvelope> paid =
      m.billing.payFromWallet("P-1", kCashier, std::vector<Allocation>{{drug, 25000}}, 25000);
  EXPECT_EQ(typesOf(paid),
            (std::vector<std::string>{"cash.deposit_drawn", "ledger.journal_posted", "dispense.payment_recorded"}));
  // The drug belongs to the pharmacy, so paying it also sends a dispensing notice, caused by the
  // draw. Its receipt number is null because a wallet payment issues no receipt.
  EXPECT_EQ(paid[2].causationId(), paid[0].eventId());
  EXPECT_EQ(paid[2].payload()["receipt_number"], nullptr);
  EXPECT_NE(paid[2].aggregateId(), deposit);
  selfPay = false;  // the NHIA charge is the scheme's
}

TEST_F(DepositTest, DrawsRefuseInTheirOrder) {
  m.schedule("SCH-NHIA", "NHIA", "nhia");
  m.tariff("SCH-NHIA", "SVC-CONS", 4000, "2026-01-01");
  m.visit("V-NHIA", "P-1", std::string("SCH-NHIA"));
  m.patient("P-2");
  m.visit("V-2", "P-2");
  const std::string deposit = depositOf(take(30000));
  const std::string drug = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;  // 25000
  const std::string gone = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  m.billing.cancelCharge(gone, kCashier, "Not given");
  const std::string theirs = m.billing.raiseCharge("V-2", "SVC-PCM", kCashier).chargeId;
  const std::string nhia = m.billing.raiseCharge("V-NHIA", "SVC-CONS", kCashier).chargeId;
  struct Case {
    std::string deposit;
    std::int64_t amount;
    std::string charge, refused;
  };
  // 30001 is over both the deposit's 30000 and the drug's 25000, and the deposit's message is
  // expected, so the balance is checked before the charge. The 25001 row fits the deposit and
  // reaches the charge's own limit.
  const std::vector<Case> cases = {
      {deposit, 0, drug, "The amount must be more than zero. [amount: Enter an amount.]"},
      {"D-NONE", 100, drug, "That deposit is not on this device yet."},
      {deposit, 30001, drug, "The deposit holds \u20A6300.00; \u20A6300.01 cannot be drawn. [amount: At most \u20A6300.00.]"},
      {deposit, 100, "CH-NONE", "That charge is not on this device yet."},
      {deposit, 100, gone, "This charge is cancelled."},
      {deposit, 100, theirs, "That charge belongs to another patient."},
      {deposit, 25001, drug, "Only \u20A6250.00 is outstanding on Paracetamol. [amount: At most \u20A6250.00.]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { m.billing.drawDeposit(c.deposit, kCashier, c.amount, c.charge); }), c.refused);
  }
  // A draw on a scheme charge credits the scheme's receivable; no session is needed.
  std::vector<EventEnvelope> drawn = m.billing.drawDeposit(deposit, kCashier, 4000, nhia);
  // Naming the deposit and the charge allows what the wallet refuses, a scheme charge. The credit
  // goes to 1120 here, not to the 1100 of a self-pay charge.
  EXPECT_EQ(m.ledger.linesOf(m.ledger.journalForSource("cash.deposit_drawn", drawn[0].eventId())->journalId),
            (Lines{{"2100", 4000, 0}, {"1120", 0, 4000}}));
  // The 4000 just drawn leaves 26000, so the limit quoted is the current balance and not the
  // amount first taken.
  EXPECT_EQ(refusal([&] { m.billing.drawDeposit(deposit, kCashier, 26001, drug); }),
            "The deposit holds \u20A6260.00; \u20A6260.01 cannot be drawn. [amount: At most \u20A6260.00.]");
  selfPay = false;
}

TEST_F(DepositTest, DepositsArriveInAnyOrder) {
  Author other("DEV-B");
  auto drawn = other.sign("cash.deposit_drawn", "D-1", {{"deposit_id", "D-1"}, {"amount_kobo", 400}, {"charge_id", "CH-9"}});
  m.receive({drawn});
  // A draw that comes before its deposit leaves a placeholder row with an empty takenAt. Lists and
  // balances must treat that row as absent until the deposit arrives; the unknown charge gets a
  // placeholder in the same way, with an empty raisedAt.
  EXPECT_EQ(BillingProjector::deposit(*m.db, "D-1")->takenAt, "");
  EXPECT_TRUE(m.billing.depositsOf("P-1").empty());
  EXPECT_EQ(refusal([&] { m.billing.depositBalance("D-1"); }), "That deposit is not on this device yet.");
  EXPECT_EQ(BillingProjector::charge(*m.db, "CH-9")->raisedAt, "");

  auto taken = other.sign("cash.deposit_taken", "D-1",
                          {{"deposit_id", "D-1"}, {"patient_id", "P-1"}, {"amount_kobo", 1000}, {"receipt_id", "R-1"}});
  m.receive({taken});
  Deposit d = m.billing.depositsOf("P-1").front();
  // The payload gives no method, so cash is assumed. It names no taker either, so that value has
  // to come from outside the payload.
  EXPECT_EQ(d.method, "cash");
  EXPECT_EQ(d.takenBy, "ADMIN-1");
  EXPECT_EQ(m.billing.depositBalance("D-1"), 600);  // the earlier draw counts

  // A second record of the deposit from another device: the smaller event id
  // stands, whichever arrives first; a repeat changes nothing.
  Author third("DEV-C");
  auto again = third.sign("cash.deposit_taken", "D-1",
                          {{"deposit_id", "D-1"}, {"patient_id", "P-1"}, {"amount_kobo", 9999}, {"receipt_id", "R-1"}});
  auto second = other.sign("cash.deposit_drawn", "D-1", {{"deposit_id", "D-1"}, {"amount_kobo", 100}, {"charge_id", "CH-9"}});
  // Two competing deposit records and two draws are replayed together, so neither the winning
  // record nor the sum of the draws may depend on which came first.
  test::expectSameInEveryOrder({drawn, taken, again, second}, {"deposits", "deposit_drawdowns", "charges"});
  // These rows came from hand-signed events with no issued receipt or journal behind them, so they
  // are cleared before the test ends. The raised_at condition limits the last delete to
  // placeholder charges.
  m.db->exec("DELETE FROM deposit_drawdowns; DELETE FROM deposits; DELETE FROM charges WHERE raised_at = ''");
}

}  // namespace
}  // namespace morvanta
