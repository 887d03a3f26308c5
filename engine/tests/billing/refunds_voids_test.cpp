/*
 * Drives refunds and receipt voids through the billing service of one engine device and checks the
 * refusal texts, the events returned, the journal lines and the balances left behind. The fixture
 * signs a supervisor in and hands her PIN check to billing, so the calls that wait for a PIN can
 * be run to their end. Amounts are in kobo, and each test builds its own payments, deposits and
 * charges before undoing them. Later tests sign events as other devices, or run a second engine,
 * to show that the outcome does not depend on the order in which events arrive. The last test
 * covers the forms that cannot wait for a PIN.
 */
#include "auth/engine_local_auth.h"
#include "billing/billing_projector.h"
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::Author;
using test::BillingTest;
using test::kCashier;
using test::typesOf;
using Lines = std::vector<JournalLine>;

// Made with Debian's `argon2` command (-id -m 3 -t 1 -p 1 -l 32 -e).
const std::string kPassword =  // 'correct horse', salt 'saltsalt01'
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMQ$TaPdhnqwS0qSSGhs939ddBa4CmyIlYKuRGZ9b6oiYEY";
// The tests type 2468 as the right PIN, so changing this hash means changing the default PIN in
// both helpers below.
const std::string kPin =  // '2468', salt 'saltsalt03'
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMw$l4G00TcOcmED3wk0slVSfVvq9z8N246RyM7CHRlR3y4";
// Has the same id as the default authoriser. When this actor voids or refunds, actor and
// authoriser are one person and no PIN is asked for.
const Actor kSupervisor{"U-SUP", "supervisor"};
// The system actor has no staff record. The name "system" is accepted as authoriser from this
// actor and refused when a cashier gives it.
const Actor kSystem{"system", "system"};

// The supervisor may authorise voids and refunds and has signed in on this
// device today, so that her PIN can be confirmed here.
struct RefundVoidTest : BillingTest {
  // Built in SetUp, because it needs the clock, database and store of m. As a member of the
  // derived fixture it is destroyed before the base part.
  std::unique_ptr<EngineLocalAuth> auth;

  // The order matters: roles come before the staff who hold them, and the credentials must have
  // arrived before signIn can check the password.
  void SetUp() override {
    BillingTest::SetUp();
    // Receipt numbers are drawn from this block in the order receipts are issued, so the tests can
    // name them: the first one in a test is MVH-R-000001 and the fourth MVH-R-000004.
    m.numbers.addBlock("receipt", 1, 100, "HUB");
    m.role("SUP", {"billing.receipt.authorise_void"});
    // A role that lacks billing.receipt.authorise_void, for the case where an active member of
    // staff may still not authorise.
    m.role("NURSE", {"ward.*"});
    m.staff("U-SUP", "Sade Bello", {"SUP"});
    m.staff("U-NURSE", "Ngozi Ade", {"NURSE"});
    // Holds the right role but is disabled, so a refusal for this user can come from the status
    // alone.
    m.staff("U-GONE", "Old Hand", {"SUP"}, "disabled");
    m.fromPortal("staff.credentials_changed", "U-SUP",
                 {{"user_id", "U-SUP"}, {"password_hash", kPassword}, {"pin_hash", kPin}});
    auth = std::make_unique<EngineLocalAuth>(m.clock, &m.controlPlane, *m.db, *m.store);
    // A failed ASSERT in SetUp makes googletest skip the test body, so no test runs against an
    // authoriser whose PIN cannot be confirmed.
    ASSERT_TRUE(run(auth->signIn("U-SUP@example.org", "correct horse")).session);
    // Nobody is signed in from here on. The PIN must be confirmable from the earlier sign-in,
    // without an open session of the supervisor.
    auth->signOut("switch");
    // The lambda captures the fixture and reaches auth on each call, so auth must stay set for as
    // long as billing may ask for a PIN.
    m.billing.setPinCheck(
        [this](std::string pin, std::string user) { return auth->confirmPin(std::move(pin), std::move(user)); });
  }
  // Refunds P-1 with the fixed reason "Overpaid" and runs the call to its end. Tests that need
  // another patient or reason call m.billing.refund themselves.
  std::vector<EventEnvelope> refund(std::int64_t amount, const std::optional<std::string>& receipt,
                                    const std::string& method = "transfer", RefundOptions options = {},
                                    const Actor& actor = kCashier, const std::string& authoriser = "U-SUP") {
    // A missing PIN is filled in with the right one, so this helper cannot show what happens
    // without a PIN. voidIt passes std::nullopt through and can.
    if (!options.authoriserPin) options.authoriserPin = "2468";
    return run(m.billing.refund("P-1", actor, amount, authoriser, method, "Overpaid", receipt, options));
  }
  std::vector<EventEnvelope> voidIt(const std::string& receipt, std::optional<std::string> pin = std::string("2468"),
                                    const Actor& actor = kCashier, const std::string& authoriser = "U-SUP") {
    // The spaces around the reason are deliberate: the tests expect "Wrong patient" in payloads,
    // rows and memos, which shows that it is trimmed before it is stored.
    return run(m.billing.voidReceipt(receipt, actor, authoriser, " Wrong patient ", pin));
  }
  // The events in the order they were appended.
  std::vector<std::string> appendedAfter(std::int64_t seq) {
    std::vector<std::string> out;
    // Limited to this device's own events, since device_seq counts separately for each device and
    // received events would mix two sequences.
    Statement s = m.db->prepareOnce("SELECT event_type FROM events WHERE device_id = 'DEV-A' AND device_seq > ? "
                                    "ORDER BY device_seq");
    s.bind(1, seq);
    while (s.step()) out.push_back(s.text(0));
    return out;
  }
  // Taken before an action and given to appendedAfter, which then lists just what that action
  // appended.
  std::int64_t lastSeq() { return m.scalar("SELECT MAX(device_seq) FROM events WHERE device_id = 'DEV-A'"); }
};

// Several cases break more than one rule at once, so the text that comes back shows which check
// runs first. The first case has a bad method, a blank reason, no authoriser and a zero amount,
// and is refused for the method.
TEST_F(RefundVoidTest, RefundsRefuseInOrderAndPayOnlyWhatIsAvailable) {
  const std::string depositReceipt = m.billing.takeDeposit("P-1", kCashier, 3000, "pos", std::nullopt).receiptId;
  // An empty allocations list puts nothing on charges, so the whole 2000 stays as credit on the
  // account.
  const std::string credit =
      m.billing.takePayment("P-1", kCashier, 2000, "pos", std::nullopt, {.allocations = std::vector<Allocation>{}})
          .receiptId;
  m.patient("P-2");
  const std::string theirs = m.billing.takeDeposit("P-2", kCashier, 100, "pos", std::nullopt).receiptId;
  // The fourth receipt of this test, which is why its refusal names MVH-R-000004. Once voided, its
  // 500 no longer counts as credit.
  const std::string voided = m.billing.takePayment("P-1", kCashier, 500, "pos", std::nullopt, {}).receiptId;
  voidIt(voided);

  struct Case {
    std::string method, reason, authoriser;
    std::int64_t amount;
    std::optional<std::string> receipt;
    std::string refused;
  };
  // In the last two cases the limit depends on what is named. The deposit's receipt offers its own
  // 3000, so 3001 is refused. With no receipt the limit is the 2000 of credit: neither the deposit
  // nor the voided 500 is added.
  const std::vector<Case> cases = {
      {"hmo", " ", "", 0, std::nullopt, "A refund is paid in cash, by POS, transfer or Paystack. [method: Choose a method.]"},
      {"pos", " ", "", 0, std::nullopt, "The amount must be more than zero. [amount: Enter an amount.]"},
      {"pos", " ", "", 100, std::nullopt, "Give the reason for the refund. [reason: Give a reason.]"},
      {"pos", "Overpaid", " ", 100, std::nullopt,
       "Name the user who authorised the refund. [authorised_by: Choose an authoriser.]"},
      {"pos", "Overpaid", "U-GONE", 100, std::nullopt,
       "The authoriser is not an active staff member on this device. [authorised_by: Choose an active authoriser.]"},
      {"pos", "Overpaid", "system", 100, std::nullopt,
       "The authoriser is not an active staff member on this device. [authorised_by: Choose an active authoriser.]"},
      {"pos", "Overpaid", "U-NURSE", 100, std::nullopt,
       "Ngozi Ade cannot authorise a refund (billing.receipt.authorise_void). [authorised_by: Choose someone whose "
       "role can authorise this.]"},
      {"cash", "Overpaid", "U-SUP", 100, std::nullopt,
       "Open a cash session before taking cash. [session: Open a session.]"},
      {"pos", "Overpaid", "U-SUP", 100, std::string("R-NONE"), "That receipt is not on this device yet."},
      {"pos", "Overpaid", "U-SUP", 100, theirs, "That receipt belongs to another patient."},
      {"pos", "Overpaid", "U-SUP", 100, voided, "Receipt MVH-R-000004 is voided; nothing on it can be refunded."},
      {"pos", "Overpaid", "U-SUP", 3001, depositReceipt,
       "Only \u20A630.00 is available to refund. [amount: At most \u20A630.00.]"},
      {"pos", "Overpaid", "U-SUP", 2001, std::nullopt,
       "Only \u20A620.00 is available to refund. [amount: At most \u20A620.00.]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] {
                // Calls billing directly because the reason varies by case. The right PIN is
                // always given, so no case is refused for want of one.
                run(m.billing.refund("P-1", kCashier, c.amount, c.authoriser, c.method, c.reason, c.receipt,
                                     {.authoriserPin = std::string("2468")}));
              }),
              c.refused);
  }
  // A refusal must leave no row behind; the refunds that follow would otherwise start from the
  // wrong amounts.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM refunds"), 0);

  // The whole deposit goes back from 2100.
  std::vector<EventEnvelope> back = refund(3000, depositReceipt);
  EXPECT_EQ(typesOf(back), (std::vector<std::string>{"cash.refund_paid", "ledger.journal_posted"}));
  Journal j = *m.ledger.journalForSource("cash.refund_paid", back[0].aggregateId());
  EXPECT_EQ(j.memo, "Refund: Overpaid");
  // Each line is account, debit, credit. The debit takes 3000 off what is held as deposits and the
  // credit takes it out of the account that pays transfers.
  EXPECT_EQ(m.ledger.linesOf(j.journalId), (Lines{{"2100", 3000, 0}, {"1010", 0, 3000}}));
  EXPECT_EQ(m.billing.walletBalance("P-1"), 0);
  // Credit on account goes back from 1100, whichever ordinary receipt is named.
  std::vector<EventEnvelope> credited = refund(2000, credit);
  EXPECT_EQ(m.ledger.linesOf(m.ledger.journalForSource("cash.refund_paid", credited[0].aggregateId())->journalId),
            (Lines{{"1100", 2000, 0}, {"1010", 0, 2000}}));
  // The 3000 and the 2000 have both gone back, so even one kobo is over the limit, which now reads
  // as zero.
  EXPECT_EQ(refusal([&] { refund(1, std::nullopt); }),
            "Only \u20A60.00 is available to refund. [amount: At most \u20A60.00.]");
  std::vector<Refund> listed = m.billing.refundsOf("P-1");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].authorisedBy, "U-SUP");
  // Both refunds went by transfer, so neither belongs to a cash session.
  EXPECT_EQ(listed[0].sessionId, std::nullopt);
}

// A caller may choose the refund id, so two devices can settle the same refund. Their journals
// need different keys, and the refund table must still end with one row.
TEST_F(RefundVoidTest, SystemRefundsKeyTheirJournalToTheDevice) {
  m.billing.takePayment("P-1", kCashier, 2000, "paystack", std::nullopt, {.allocations = std::vector<Allocation>{}});
  // The authoriser is written with spaces around it and still matches the system actor, so the
  // name is trimmed before it is compared.
  std::vector<EventEnvelope> byHub = refund(500, std::nullopt, "paystack", {.refundId = std::string("RF-TELE-1")},
                                            kSystem, " system ");
  EXPECT_EQ(byHub[0].aggregateId(), "RF-TELE-1");
  // The key ends with the device id. Without it, the journals of two devices for RF-TELE-1 would
  // share one idempotency key.
  EXPECT_EQ(byHub[1].idempotencyKey(), "ledger.journal_posted:cash.refund_paid:RF-TELE-1:DEV-A");

  // Two devices settling the same refund id: the smaller event id stands.
  Author other("DEV-B");
  auto copy = other.sign("cash.refund_paid", "RF-TELE-1",
                         {{"refund_id", "RF-TELE-1"}, {"patient_id", "P-1"}, {"amount_kobo", 500}, {"reason", "Twice"}});
  m.receive({copy});
  // Which event has the smaller id is not fixed, so the expected winner is worked out here and not
  // assumed to be either device's.
  const std::string stands = std::min(copy.eventId(), byHub[0].eventId());
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM refunds"), 1);
  EXPECT_EQ(m.billing.refundsOf("P-1")[0].eventId, stands);
  selfPay = false;  // the refund row may now be the other device's, whose journal is not here
}

// One payment covers a lab test, a drug and a hospital card, so a single void has to tell three
// departments as well as reverse the journal.
TEST_F(RefundVoidTest, VoidReversesTheJournalAndTellsEveryDepartment) {
  m.service("SVC-CARD", "Hospital card", "records");
  m.tariff(test::kSelfPay, "SVC-CARD", 1000, "2026-02-01");
  const std::string lab = m.billing.raiseCharge("V-1", "SVC-FBC", kCashier).chargeId;
  const std::string drug = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  const std::string card = m.billing.raiseAccountCharge("P-1", "SVC-CARD", kCashier, std::nullopt, 1).chargeId;
  cardFor(card);
  IssuedReceipt r = m.billing.takePayment("P-1", kCashier, 276000, "pos", std::nullopt, {.visitId = std::nullopt});
  // Read after the charges and the payment, so that the later list holds the void's events alone.
  const std::int64_t seq = lastSeq();

  // Reason and authoriser are both blank here and the reason is the one refused. The next call
  // gives a reason and so reaches the authoriser check.
  EXPECT_EQ(refusal([&] { run(m.billing.voidReceipt(r.receiptId, kCashier, "", " ", std::nullopt)); }),
            "Give a reason for the void; it is reported. [reason: Give a reason.]");
  EXPECT_EQ(refusal([&] { run(m.billing.voidReceipt(r.receiptId, kCashier, " ", "x", std::nullopt)); }),
            "Name the user who authorised the void. [authorised_by: Choose an authoriser.]");
  EXPECT_EQ(refusal([&] { voidIt("R-NONE"); }), "That receipt is not on this device yet.");

  std::vector<EventEnvelope> out = voidIt(r.receiptId);
  // The returned order differs from the order of appending checked next: the card event is
  // returned last but appended right after the journal reversal. Code that reads the result by
  // index relies on this first order.
  EXPECT_EQ(typesOf(out), (std::vector<std::string>{"receipt.voided", "ledger.journal_reversed",
                                                     "dispense.payment_reversed", "lab.payment_reversed",
                                                     "patient.card_payment_reversed"}));
  EXPECT_EQ(appendedAfter(seq),
            (std::vector<std::string>{"receipt.voided", "ledger.journal_reversed", "patient.card_payment_reversed",
                                      "dispense.payment_reversed", "lab.payment_reversed"}));
  EXPECT_EQ(out[0].payload(), (Json{{"receipt_id", r.receiptId}, {"reason", "Wrong patient"}, {"authorised_by", "U-SUP"}}));
  EXPECT_EQ(out[0].correlationId(), std::nullopt);
  // Starts at 1 because the void is the cause itself; the reversal and the department events each
  // point back to it.
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_EQ(out[i].causationId(), out[0].eventId());
  // Departments get the receipt and the reason but not the authoriser, who appears in the void
  // event alone.
  EXPECT_EQ(out[2].payload(), (Json{{"receipt_id", r.receiptId}, {"reason", "Wrong patient"}}));
  EXPECT_EQ(m.ledger.journal(out[1].aggregateId())->memo, "Receipt MVH-R-000001 voided: Wrong patient");

  Receipt row = *m.billing.receipt(r.receiptId);
  EXPECT_EQ(row.status, "voided");
  EXPECT_EQ(row.voidReason, "Wrong patient");
  // The row keeps two people apart: the cashier who made the void and the supervisor who allowed
  // it.
  EXPECT_EQ(row.voidedBy, "U-CASH");
  EXPECT_EQ(row.voidAuthorisedBy, "U-SUP");
  EXPECT_EQ(m.billing.allocationsOf(r.receiptId).size(), 3u);  // they stay, and stop counting
  for (const auto& item : m.billing.outstandingItems("P-1")) EXPECT_GT(item.outstandingKobo(), 0);
  EXPECT_EQ(refusal([&] { voidIt(r.receiptId); }), "Receipt MVH-R-000001 is already voided.");
}

// Wrong PINs are counted across voids and refunds together, and a right one starts the count
// again.
TEST_F(RefundVoidTest, AnotherAuthoriserConfirmsWithTheirPin) {
  auto payment = [&] {
    return m.billing.takePayment("P-1", kCashier, 100, "pos", std::nullopt, {.allocations = std::vector<Allocation>{}})
        .receiptId;
  };
  const std::string r = payment();
  EXPECT_EQ(refusal([&] { voidIt(r, std::nullopt); }),
            "The authoriser confirms with their PIN. [authorised_by: Enter the authoriser's PIN.]");
  // The first wrong PIN of five, hence 4 left. The refused void leaves the receipt issued, so the
  // same receipt can be voided below with the right PIN.
  EXPECT_EQ(refusal([&] { voidIt(r, std::string("1111")); }),
            "The PIN is not right. 4 attempts left before it locks. [authorised_by: Check the authoriser's PIN.]");
  EXPECT_EQ(m.billing.receipt(r)->status, "issued");
  EXPECT_EQ(voidIt(r).front().eventType(), "receipt.voided");
  // The authoriser voiding herself needs no PIN.
  EXPECT_EQ(voidIt(payment(), std::nullopt, kSupervisor).front().eventType(), "receipt.voided");

  // Five wrong PINs lock it, for refunds too; then even the right one is refused,
  // and the field says it is locked: typing it again cannot help.
  const std::string next = payment();
  // Four wrong tries on a void, and the refund below makes the fifth. The earlier "1111" is not
  // among them, because the right PIN given since then cleared it; otherwise the lock would have
  // come one try sooner.
  for (int i = 0; i < 4; ++i) refusal([&] { voidIt(next, std::string("0000")); });
  const std::string locking = "Five wrong PINs: the PIN is locked for 15 minutes. Sign in with your password to continue now.";
  EXPECT_EQ(refusal([&] { refund(50, std::nullopt, "pos", {.authoriserPin = std::string("0000")}); }),
            locking + " [authorised_by: " + locking + "]");
  // The time shown comes from the engine's clock, so moving the fixture's clock changes this text.
  const std::string locked = "The PIN is locked after five wrong attempts. Sign in with your password, or wait until 06:21.";
  EXPECT_EQ(refusal([&] { voidIt(next); }), locked + " [authorised_by: " + locked + "]");
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM refunds"), 0);
}

// Another till drew one deposit past its amount before hearing of this
// one's draw: the patient's deposits hold less than the untouched deposit,
// and voiding it would leave them owing on the device that voids.
TEST_F(RefundVoidTest, AVoidTakesNoWalletBelowZero) {
  const std::string charge = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  IssuedReceipt first = m.billing.takeDeposit("P-1", kCashier, 100000, "pos", std::nullopt);
  IssuedReceipt second = m.billing.takeDeposit("P-1", kCashier, 300000, "pos", std::nullopt);
  // Written straight into the table to stand for a draw made elsewhere: 200000 out of a deposit of
  // 100000.
  m.db->prepare(
        "INSERT INTO deposit_drawdowns (event_id, deposit_id, charge_id, amount_kobo, drawn_at) "
        "VALUES ('EV-APART', ?, ?, 200000, '2026-03-04T05:00:00.000Z')")
      .bindAll(first.events[1].aggregateId(), charge)
      .run();
  // 100000 + 300000 - 200000 = 200000. Voiding the second deposit would take 300000 away and leave
  // -100000, although nothing was drawn from that deposit itself.
  ASSERT_EQ(m.billing.walletBalance("P-1"), 200000);
  EXPECT_EQ(refusal([&] { voidIt(second.receiptId); }), "This deposit has been drawn against; it cannot be voided.");
  EXPECT_EQ(m.billing.receipt(second.receiptId)->status, "issued");
  // With the wallet whole again the deposit can go.
  m.db->exec("DELETE FROM deposit_drawdowns WHERE event_id = 'EV-APART'");
  // Without the draw the wallet holds 400000, and the void leaves the 100000 of the first deposit.
  EXPECT_EQ(voidIt(second.receiptId).front().eventType(), "receipt.voided");
}

TEST_F(RefundVoidTest, DepositReceiptsAreVoidedOnlyWhileNothingLeftThem) {
  const std::string charge = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  IssuedReceipt drawn = m.billing.takeDeposit("P-1", kCashier, 100, "pos", std::nullopt);
  // The second event of a deposit receipt carries the deposit's own id, which is not the receipt
  // id. One kobo drawn out of 100 is enough to block the void.
  m.billing.drawDeposit(drawn.events[1].aggregateId(), kCashier, 1, charge);
  EXPECT_EQ(refusal([&] { voidIt(drawn.receiptId); }), "This deposit has been drawn against; it cannot be voided.");

  IssuedReceipt refunded = m.billing.takeDeposit("P-1", kCashier, 100, "pos", std::nullopt);
  refund(40, refunded.receiptId);
  EXPECT_EQ(refusal([&] { voidIt(refunded.receiptId); }),
            "A refund has been paid from this deposit; it cannot be voided.");

  IssuedReceipt untouched = m.billing.takeDeposit("P-1", kCashier, 100, "pos", std::nullopt);
  EXPECT_EQ(typesOf(voidIt(untouched.receiptId)), (std::vector<std::string>{"receipt.voided", "ledger.journal_reversed"}));
  EXPECT_EQ(m.billing.depositBalance(untouched.events[1].aggregateId()), 0);
  // A voided deposit is still listed, with a balance of zero.
  EXPECT_EQ(m.billing.depositsOf("P-1").size(), 3u);
}

// What each patient holds after a void: never less than nothing, and the
// statement ends at the account's balance.
void expectAccountHeld(test::MoneyEngine& m, const std::string& patient) {
  const PatientAccount a = m.billing.account(patient);
  EXPECT_GE(a.unallocatedKobo, 0) << patient;
  EXPECT_GE(a.walletKobo, 0) << patient;
  const std::vector<StatementEntry> lines = m.billing.statement(patient);
  // back() on an empty vector is undefined, so this must come before the line that uses it. A
  // failure returns from this helper only, and the caller goes on to its next case.
  ASSERT_FALSE(lines.empty()) << patient;
  EXPECT_EQ(lines.back().balance, a.balanceKobo()) << patient;
}

// What decides is the credit left on the account, not which receipt a refund named: a void is
// refused when taking the receipt's credit away would leave less than zero.
TEST_F(RefundVoidTest, AVoidNeverPaysBackCreditThatWasRefunded) {
  const std::string creditRefunded = "A refund has been paid from this receipt's credit; it cannot be voided. "
                                     "Refund what is left of it instead.";
  int next = 0;
  // A consultation paid with ₦2,178.00 over: the receipt to void.
  auto overpaid = [&](const std::string& patient) {
    m.visit("V-" + patient, patient);
    m.billing.raiseCharge("V-" + patient, "SVC-CONS", kCashier);
    // 717800 paid against a charge of 500000 leaves 217800 of credit.
    return m.billing.takePayment(patient, kCashier, 717800, "pos", std::nullopt, {}).receiptId;
  };
  auto refundOf = [&](const std::string& patient, std::int64_t amount, const std::optional<std::string>& receipt) {
    run(m.billing.refund(patient, kCashier, amount, "U-SUP", "transfer", "Overpaid", receipt,
                         {.authoriserPin = std::string("2468")}));
  };
  auto credit = [&](const std::string& patient, std::int64_t amount) {
    return m.billing.takePayment(patient, kCashier, amount, "pos", std::nullopt,
                                 {.allocations = std::vector<Allocation>{}})
        .receiptId;
  };
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> receiptToVoid;
    std::string refused;  // empty: voided
  };
  const std::vector<Case> cases = {
      {"credit unused", overpaid, ""},
      {"no credit, all on a charge",
       [&](const std::string& p) {
         m.visit("V-" + p, p);
         m.billing.raiseCharge("V-" + p, "SVC-CONS", kCashier);
         return m.billing.takePayment(p, kCashier, 500000, "pos", std::nullopt, {}).receiptId;
       },
       ""},
      {"credit refunded in part",
       [&](const std::string& p) {
         std::string r = overpaid(p);
         // 217800 - 68400 leaves 149400. The void would take away 217800 and end at -68400, so it
         // is refused.
         refundOf(p, 68400, std::nullopt);
         return r;
       },
       creditRefunded},
      {"credit refunded in whole",
       [&](const std::string& p) {
         std::string r = overpaid(p);
         refundOf(p, 217800, r);
         return r;
       },
       creditRefunded},
      {"refund covered by other credit",
       [&](const std::string& p) {
         credit(p, 100000);
         std::string r = credit(p, 217800);
         // The refund names r, yet r can be voided: 100000 + 217800 - 68400 = 249400, and taking
         // away 217800 still leaves 31600.
         refundOf(p, 68400, r);
         return r;
       },
       ""},
      {"payment on a cancelled charge refunded",
       [&](const std::string& p) {
         m.visit("V-" + p, p);
         const std::string charge = m.billing.raiseCharge("V-" + p, "SVC-CONS", kCashier).chargeId;
         std::string r = m.billing.takePayment(p, kCashier, 500000, "pos", std::nullopt, {}).receiptId;
         // Cancelling the charge turns the 500000 paid on it into credit. After the refund 400000
         // is left, less than the void would take away, so a receipt that began with no credit is
         // refused too.
         m.billing.cancelCharge(charge, kSystem, "Not seen", true);
         refundOf(p, 100000, std::nullopt);
         return r;
       },
       creditRefunded},
      {"deposit drawn down",
       [&](const std::string& p) {
         m.visit("V-" + p, p);
         const std::string charge = m.billing.raiseCharge("V-" + p, "SVC-PCM", kCashier).chargeId;
         IssuedReceipt d = m.billing.takeDeposit(p, kCashier, 100000, "pos", std::nullopt);
         m.billing.drawDeposit(d.events[1].aggregateId(), kCashier, 25000, charge);
         return d.receiptId;
       },
       "This deposit has been drawn against; it cannot be voided."},
      {"deposit untouched",
       [&](const std::string& p) { return m.billing.takeDeposit(p, kCashier, 100000, "pos", std::nullopt).receiptId; },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new patient for each case, so that credit left by one case cannot cover a refund in the
    // next.
    const std::string patient = "P-V" + std::to_string(++next);
    m.patient(patient);
    const std::string receipt = c.receiptToVoid(patient);
    // Read after the case is set up, so the comparison below shows that a refused void moved no
    // credit.
    const std::int64_t before = m.billing.account(patient).unallocatedKobo;
    if (c.refused.empty()) {
      EXPECT_EQ(voidIt(receipt).front().eventType(), "receipt.voided");
    } else {
      EXPECT_EQ(refusal([&] { voidIt(receipt); }), c.refused);
      EXPECT_EQ(m.billing.receipt(receipt)->status, "issued");
      EXPECT_EQ(m.billing.account(patient).unallocatedKobo, before);
    }
    expectAccountHeld(m, patient);
    test::expectMoneyInvariants(m);
  }
}

// A till that had not heard of the voids refunds the receipt's credit and
// draws on the deposit. What it paid out stays paid: on every device, in
// every order, the account shows it owed and the books agree.
TEST_F(RefundVoidTest, ARefundOrDrawMadeApartFromTheVoidStaysOwed) {
  const std::string charge = m.billing.raiseCharge("V-1", "SVC-PCM", kCashier).chargeId;
  const std::string receipt =
      m.billing.takePayment("P-1", kCashier, 300000, "pos", std::nullopt, {.allocations = std::vector<Allocation>{}})
          .receiptId;
  IssuedReceipt deposit = m.billing.takeDeposit("P-1", kCashier, 100000, "pos", std::nullopt);
  // Taken before either device acts alone, so the other engine learns of the charge, payment and
  // deposit but not of what follows.
  std::vector<EventEnvelope> all = m.store->pendingOutbox();

  test::MoneyEngine other("DEV-B");
  other.standardCatalogue();
  other.patient("P-1");
  other.receive(all);
  // The system authorises itself, so no PIN is needed on the second engine.
  std::vector<EventEnvelope> apart =
      run(other.billing.refund("P-1", kSystem, 100000, "system", "transfer", "Overpaid", receipt));
  for (auto& e : other.billing.drawDeposit(deposit.events[1].aggregateId(), kSystem, 25000, charge)) {
    apart.push_back(std::move(e));
  }
  // Both voids pass here because this device has not yet received the refund or the draw; its own
  // rows show the credit and the deposit whole.
  std::vector<EventEnvelope> voids = voidIt(receipt);
  for (auto& e : voidIt(deposit.receiptId)) voids.push_back(std::move(e));

  m.receive(apart);
  other.receive(voids);
  for (test::MoneyEngine* device : {&m, &other}) {
    const PatientAccount a = device->billing.account("P-1");
    // The 300000 receipt is void and 100000 was paid out of it, so credit stands at -100000.
    // Likewise the void deposit leaves the 25000 drawn from it as -25000.
    EXPECT_EQ(a.unallocatedKobo, -100000);
    EXPECT_EQ(a.walletKobo, -25000);
    EXPECT_EQ(device->billing.statement("P-1").back().balance, a.balanceKobo());
  }
  // A positive balance is what the patient owes: 100000 refunded and 25000 drawn.
  EXPECT_EQ(m.billing.account("P-1").balanceKobo(), 125000);
  EXPECT_EQ(m.dump(test::kBillingTables), other.dump(test::kBillingTables));
  test::expectMoneyInvariants(other);

  for (auto* part : {&apart, &voids}) all.insert(all.end(), part->begin(), part->end());
  // Replays the shared start, the apart events and the voids in differing orders, which covers a
  // void arriving before the refund it conflicts with as well as after.
  test::expectSameInEveryOrder(all, test::kBillingTables, [](test::MoneyEngine& d) { d.standardCatalogue(); });
}

TEST_F(RefundVoidTest, NothingIsUndoneWhileItsJournalIsElsewhere) {
  Author other("DEV-B");
  // Signed by hand so that the receipt arrives without its journal. A reversal is made from the
  // journal's lines, so with none here there is nothing to reverse.
  auto issued = other.sign("receipt.issued", "R-F",
                           {{"receipt_id", "R-F"}, {"receipt_number", "MVH-R-000900"}, {"patient_id", "P-1"},
                            {"method", "pos"}, {"amount_kobo", 500}, {"allocations", Json::array()},
                            {"unallocated_kobo", 500}, {"issued_by", "U-B"}});
  auto charge = other.sign("billing.charge_raised", "CH-F",
                           {{"charge_id", "CH-F"}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"service_id", "SVC-CONS"},
                            {"price_kobo", 500000}, {"quantity", 1}, {"description", "Consultation"}});
  m.receive({issued, charge});
  EXPECT_EQ(refusal([&] { voidIt("R-F"); }),
            "That receipt's journal is not on this device yet; wait for it to sync.");
  EXPECT_EQ(refusal([&] { m.billing.cancelCharge("CH-F", kCashier, "Twice"); }),
            "That charge's journal is not on this device yet; wait for it to sync.");
  EXPECT_EQ(m.billing.receipt("R-F")->status, "issued");

  auto line = [](const char* code, std::int64_t d, std::int64_t c) {
    return Json{{"account_code", code}, {"debit_kobo", d}, {"credit_kobo", c}};
  };
  // source_type and source_id tie a journal to what it was posted for; they must match the receipt
  // or charge, or the calls below would still find none.
  auto journal = [&](const char* id, const char* type, const char* source, Json lines) {
    return other.sign("ledger.journal_posted", id,
                      {{"journal_id", id}, {"source_type", type}, {"source_id", source}, {"posted_on", "2026-03-04"},
                       {"original_on", nullptr}, {"memo", "From B"}, {"lines", std::move(lines)}});
  };
  m.receive({journal("J-R", "receipt.issued", "R-F", Json::array({line("1010", 500, 0), line("1100", 0, 500)})),
             journal("J-C", "billing.charge_raised", "CH-F",
                     Json::array({line("1100", 500000, 0), line("4100", 0, 500000)}))});
  // The same two calls that were refused above now pass, the arrival of the journals being the one
  // change between them.
  EXPECT_EQ(typesOf(voidIt("R-F")), (std::vector<std::string>{"receipt.voided", "ledger.journal_reversed"}));
  EXPECT_EQ(typesOf(m.billing.cancelCharge("CH-F", kCashier, "Twice")),
            (std::vector<std::string>{"billing.charge_cancelled", "ledger.journal_reversed"}));
}

TEST_F(RefundVoidTest, VoidsAndRefundsArriveInAnyOrder) {
  Author a("DEV-B"), b("DEV-C");
  auto issued = a.sign("receipt.issued", "R-1",
                       {{"receipt_id", "R-1"}, {"receipt_number", "PROV-DEV-B-0001"}, {"patient_id", "P-1"},
                        {"amount_kobo", 900}, {"unallocated_kobo", 900}});
  auto voided = b.sign("receipt.voided", "R-1", {{"receipt_id", "R-1"}, {"reason", "Twice"}, {"authorised_by", "U-SUP"}});
  // The void comes first and has to be remembered, though the patient, number and amount of the
  // receipt are still unknown.
  m.receive({voided});
  EXPECT_EQ(m.billing.receipt("R-1"), std::nullopt);  // a voided placeholder
  m.receive({issued});
  Receipt r = *m.billing.receipt("R-1");
  // The late receipt.issued fills in the details without setting the status back to issued.
  EXPECT_EQ(r.status, "voided");
  EXPECT_EQ(r.voidReason, "Twice");
  EXPECT_EQ(r.provisionalNumber, "PROV-DEV-B-0001");

  // One refund id with two different amounts, 100 and 200, so a row chosen by order of arrival
  // would show up as a difference.
  auto refundA = a.sign("cash.refund_paid", "RF-1", {{"refund_id", "RF-1"}, {"patient_id", "P-1"}, {"amount_kobo", 100}});
  auto refundB = b.sign("cash.refund_paid", "RF-1", {{"refund_id", "RF-1"}, {"patient_id", "P-1"}, {"amount_kobo", 200}});
  test::expectSameInEveryOrder({issued, voided, refundA, refundB}, {"receipts", "refunds"});
  // None of these hand-signed events came with a journal, so the rows have no ledger lines behind
  // them.
  m.db->exec("DELETE FROM receipts; DELETE FROM refunds");
}

}  // namespace
}  // namespace morvanta

namespace morvanta {
namespace {

// The forms without a PIN to wait for run inside a caller's transaction, so
// only an authoriser who needs none passes: the actor, or "system" for the
// system actor.
TEST_F(RefundVoidTest, WithoutAPinToWaitForOnlyTheActorOrTheSystemAuthorises) {
  m.patient("P-9");
  const std::string kept = m.billing.takePayment("P-9", kCashier, 500000, "pos", std::nullopt).receiptId;
  const std::string voided = m.billing.takePayment("P-9", kCashier, 100000, "pos", std::nullopt).receiptId;
  // Gives back the bare message, without the bracketed field that the other tests see, or
  // "written" when nothing is thrown. An exception of another type passes through and fails the
  // test.
  const auto refuses = [](const std::function<void()>& write) {
    try {
      write();
    } catch (const BillingRefused& e) {
      return std::string(e.what());
    }
    return std::string("written");
  };
  EXPECT_EQ(refuses([&] { m.billing.refundNow("P-9", kCashier, 1000, "U-SUP", "pos", "Overpaid", kept); }),
            "The authoriser confirms with their PIN.");
  EXPECT_EQ(refuses([&] { m.billing.voidReceiptNow(voided, kCashier, "U-SUP", "Wrong patient"); }),
            "The authoriser confirms with their PIN.");
  // Naming "system" does not get a cashier past the PIN: for a human actor it is looked up as
  // staff and not found.
  EXPECT_EQ(refuses([&] { m.billing.refundNow("P-9", kCashier, 1000, "system", "pos", "Overpaid", kept); }),
            "The authoriser is not an active staff member on this device.");
  EXPECT_EQ(refuses([&] { m.billing.refundNow("P-9", kSupervisor, 1000, "U-SUP", "pos", "Overpaid", kept); }),
            "written");
  EXPECT_EQ(refuses([&] {
              // Both writes share the caller's transaction. The refund names the receipt that is
              // kept, and the account's remaining credit of 598000 covers the 100000 that the void
              // takes away.
              m.db->transaction([&] {
                m.billing.refundNow("P-9", kSystem, 1000, "system", "pos", "Overpaid", kept, "RF-OWN");
                m.billing.voidReceiptNow(voided, kSystem, "system", "Wrong patient");
              });
            }),
            "written");
  // The supervisor's refund and the system's; the refused calls wrote none.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM refunds"), 2);
  EXPECT_EQ(m.billing.receipt(voided)->status, "voided");
}

}  // namespace
}  // namespace morvanta
