/*
 * Follows a cashier's money from the opening float through takings, voids, refunds and lodgements
 * to the count at closing, and then through the session and day reports. The fixture's helpers act
 * for a cashier and name no session when taking money, so a session must be opened before pay,
 * deposit or refundIt is to count in it. Expected cash is worked out from the recorded movements,
 * while the figures declared at closing are kept on the session. Lodgements and variances also
 * post journals, which the tests read back from the ledger.
 */
#include "billing/billing_projector.h"
#include "billing_fixture.h"
#include "clock/clock.h"

namespace morvanta {
namespace {

using test::BillingTest;
using test::kCashier;
using Lines = std::vector<JournalLine>;

// Adds receipt numbers and two cashiers to the billing device. Two are needed so that sessions can
// be open side by side, and so that one cashier's money can be shown not to reach the other's
// till.
struct CashUpTest : BillingTest {
  void SetUp() override {
    BillingTest::SetUp();
    m.numbers.addBlock("receipt", 1, 1000, "HUB");
    // This one key is all the role grants, and it must cover both voids and refunds: refundIt
    // names the acting cashier as authoriser, for U-CASH and U-TWO alike.
    m.role("TILL", {"billing.receipt.authorise_void"});
    m.staff("U-CASH", "Chidi Eze", {"TILL"});
    m.staff("U-TWO", "Bola Ade", {"TILL"});
  }
  // The id of the opening event's aggregate is the session id, which the other calls take.
  std::string open(std::int64_t floatKobo, const Actor& cashier = kCashier) {
    return m.billing.openSession(cashier, floatKobo).aggregateId();
  }
  // A payment on account: no charge takes it, so it stays unallocated.
  std::string pay(std::int64_t amount, const std::string& method = "cash", const Actor& cashier = kCashier) {
    // Each receipt gets a time of its own, so the order in which a cash-up lists them follows from
    // when they were taken.
    m.clock.advance(std::chrono::seconds(1));
    return m.billing.takePayment("P-1", cashier, amount, method, std::nullopt).receiptId;
  }
  // The cashiers authorise their own voids and refunds.
  void voidIt(const std::string& receiptId) {
    run(m.billing.voidReceipt(receiptId, kCashier, "U-CASH", "Wrong patient"));
  }
  // From the patient's credit on account, in the cashier's open session.
  void refundIt(std::int64_t amount, const std::string& method = "cash", const Actor& cashier = kCashier) {
    // The credit is the patient's and not the session's, so a cashier who has taken nothing can
    // still refund what P-1 paid in at another till.
    run(m.billing.refund("P-1", cashier, amount, cashier.userId, method, "Overpaid", std::nullopt));
  }
  std::string deposit(std::int64_t amount, const std::string& method = "cash", const Actor& cashier = kCashier) {
    m.clock.advance(std::chrono::seconds(1));
    return m.billing.takeDeposit("P-1", cashier, amount, method, std::nullopt).receiptId;
  }
  std::int64_t eventCount() { return m.scalar("SELECT COUNT(*) FROM events"); }
};

TEST_F(CashUpTest, ExpectedCashIsTheFloatAndTheSessionsCashOnly) {
  const std::string s = open(500000);
  // The float counts before any money is taken.
  EXPECT_EQ(m.billing.expectedCash(s), 500000);
  pay(1200000);
  pay(300000);
  pay(800000, "pos");
  voidIt(pay(200000));
  refundIt(100000);
  refundIt(40000, "transfer");
  m.billing.lodge(kCashier, 1000000, "Zenith Bank", std::nullopt, s);
  // Another cashier's session and a lodgement from no session do not count.
  const Actor other{"U-TWO", "cashier"};
  const std::string t = open(0, other);
  pay(70000, "cash", other);
  m.billing.lodge(kCashier, 5000, "GTBank", std::nullopt, std::nullopt);
  // 500000 float + 1200000 + 300000 cash - 100000 cash refund - 1000000 lodged = 900000. The pos
  // payment and the transfer refund never touch the till, and the voided 200000 drops out again.
  EXPECT_EQ(m.billing.expectedCash(s), 900000);
  // pay was given no session, only the cashier, so the 70000 landed in the session that U-TWO has
  // open.
  EXPECT_EQ(m.billing.expectedCash(t), 70000);
  EXPECT_EQ(refusal([&] { m.billing.expectedCash("S-NONE"); }), "That cash session is not on this device yet.");
}

// The refused rows mostly carry two faults at once, so the text shows which check comes first:
// bank, amount, session known, session open, and last the cash held.
TEST_F(CashUpTest, LodgementIsCheckedInOrderAndPostedToTheBank) {
  const std::string s = open(500000);
  // Another cashier opens and closes this session, so that s stays the open one of U-CASH. Float
  // and count are both 0, which leaves no variance to post.
  const std::string closed = [&] {
    const Actor other{"U-TWO", "cashier"};
    const std::string id = open(0, other);
    m.billing.closeSession(id, other, 0, std::nullopt);
    return id;
  }();
  const std::int64_t before = eventCount();
  const struct {
    std::int64_t amount;
    std::string bank;
    std::optional<std::string> session;
    std::string refusal;
  } refused[] = {
      {0, "   ", s, "Name the bank. [bank: Name the bank.]"},
      {0, "Zenith", std::string("S-NONE"), "The amount must be more than zero. [amount: Enter an amount.]"},
      {-5, "Zenith", s, "The amount must be more than zero. [amount: Enter an amount.]"},
      {900000, "Zenith", std::string("S-NONE"), "That cash session is not on this device yet."},
      {900000, "Zenith", closed, "That session is closed; lodge without a session or open one."},
      {500001, "Zenith", s, "The session holds ₦5,000.00 in cash; ₦5,000.01 cannot be lodged from it."},
  };
  for (const auto& c : refused) {
    // The limit is exact: with a float of 500000, one kobo more is refused. The closed session
    // holds nothing either, but being closed is what gets reported.
    EXPECT_EQ(refusal([&] { m.billing.lodge(kCashier, c.amount, c.bank, "T-1", c.session); }), c.refusal);
  }
  // A refused lodgement must leave no event behind, since an appended event would count in the
  // till and travel to other devices.
  EXPECT_EQ(eventCount(), before);

  // Exactly the expected cash may go; the till is then empty.
  std::vector<EventEnvelope> all = m.billing.lodge(kCashier, 500000, "  Zenith Bank ", std::string(" TLR-12 "), s);
  // A lodgement is two events, the fact and its journal, and the journal names the lodgement as
  // its cause.
  ASSERT_EQ(all.size(), 2u);
  const EventEnvelope& lodged = all[0];
  EXPECT_EQ(lodged.eventType(), "cash.lodged");
  EXPECT_EQ(lodged.aggregateType(), "lodgement");
  const std::string id = lodged.aggregateId();
  EXPECT_EQ(lodged.payload(), (Json{{"lodgement_id", id}, {"session_id", s}, {"bank", "Zenith Bank"},
                                    {"amount_kobo", 500000}, {"reference", "TLR-12"}, {"lodged_by", "U-CASH"}}));
  EXPECT_EQ(all[1].causationId(), lodged.eventId());
  Journal j = *m.ledger.journalForSource("cash.lodged", id);
  EXPECT_EQ(j.memo, "Lodged at Zenith Bank (TLR-12)");
  // Lines read account, debit, credit: the money moves from cash in hand, 1000, into the bank
  // account, 1010.
  EXPECT_EQ(m.ledger.linesOf(j.journalId), (Lines{{"1010", 500000, 0}, {"1000", 0, 500000}}));
  EXPECT_EQ(m.billing.expectedCash(s), 0);

  // From no session any amount goes; a reference of blanks is none.
  std::vector<EventEnvelope> loose = m.billing.lodge(kCashier, 99900000, "GTBank", std::string("   "), std::nullopt);
  EXPECT_EQ(loose[0].payload()["session_id"], nullptr);
  EXPECT_EQ(loose[0].payload()["reference"], nullptr);
  EXPECT_EQ(m.ledger.journalForSource("cash.lodged", loose[0].aggregateId())->memo, "Lodged at GTBank");
  // Cash goes negative because opening a session posts no journal: only the two lodgements, 500000
  // + 99900000 = 100400000, have reached the ledger.
  EXPECT_EQ(balanceOf("1000"), -100400000);
  EXPECT_EQ(balanceOf("1010"), 100400000);

  // The clock has not moved between the two, so their times are equal, and the later lodgement
  // must still be listed first.
  EXPECT_EQ(m.billing.lodgements(),
            (std::vector<Lodgement>{{loose[0].aggregateId(), std::nullopt, "GTBank", 99900000, std::nullopt, "U-CASH",
                                     "2026-03-04T05:06:07.080Z", loose[0].eventId()},
                                    {id, s, "Zenith Bank", 500000, "TLR-12", "U-CASH", "2026-03-04T05:06:07.080Z",
                                     lodged.eventId()}}));
  EXPECT_EQ(m.billing.lodgements()[1].toJson()["sessionId"], s);
}

TEST_F(CashUpTest, ListingKeepsTheNewest200) {
  std::vector<std::string> ids;
  for (int i = 0; i < 201; ++i) {
    // Distinct times make "newest" unambiguous for the cut at 200.
    m.clock.advance(std::chrono::seconds(1));
    ids.push_back(m.billing.lodge(kCashier, 100 + i, "Zenith", std::nullopt, std::nullopt)[0].aggregateId());
  }
  std::vector<Lodgement> listed = m.billing.lodgements();
  ASSERT_EQ(listed.size(), 200u);
  EXPECT_EQ(listed.front().lodgementId, ids.back());
  // Of 201 lodgements only the oldest, ids[0], falls off the end, so the list closes with ids[1].
  EXPECT_EQ(listed.back().lodgementId, ids[1]);
}

// Each case opens a session with a float of 900000 and takes nothing, so the variance is the
// declared count less 900000. 850000 is 50000 short: 5200 is debited and cash credited. 920000 is
// 20000 over, and the sides swap. An exact count posts no journal.
TEST_F(CashUpTest, ClosingRecordsTheCountAndPostsTheVariance) {
  const struct {
    std::int64_t declared;
    std::optional<std::string> notes;
    Json kept;  // the notes as the event carries them
    Lines lines;  // empty: no journal
    std::string memo;
  } cases[] = {
      {900000, std::nullopt, nullptr, {}, ""},
      {850000, std::string("  Counted twice "), "Counted twice", {{"5200", 50000, 0}, {"1000", 0, 50000}},
       "Cash session variance (short)"},
      {920000, std::string("   "), nullptr, {{"1000", 20000, 0}, {"5200", 0, 20000}}, "Cash session variance (over)"},
      {0, std::nullopt, nullptr, {{"5200", 900000, 0}, {"1000", 0, 900000}}, "Cash session variance (short)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declared);
    m.clock.advance(std::chrono::minutes(1));
    const std::string s = open(900000);
    // The refusal must leave the session open, since the same session is closed with a valid count
    // just below. Zero is such a count: it makes the whole 900000 short.
    EXPECT_EQ(refusal([&] { m.billing.closeSession(s, kCashier, -1, std::nullopt); }),
              "The declared cash cannot be negative. [declared: Enter zero or more.]");
    std::vector<EventEnvelope> out = m.billing.closeSession(s, kCashier, c.declared, c.notes);
    // An exact count gives the closing event alone; otherwise its journal follows.
    ASSERT_EQ(out.size(), c.lines.empty() ? 1u : 2u);
    const std::int64_t variance = c.declared - 900000;
    EXPECT_EQ(out[0].eventType(), "cash.session_closed");
    EXPECT_EQ(out[0].aggregateId(), s);
    EXPECT_EQ(out[0].payload(), (Json{{"session_id", s}, {"declared_kobo", c.declared}, {"expected_kobo", 900000},
                                      {"variance_kobo", variance}, {"closed_by", "U-CASH"},
                                      {"notes", c.kept}}));
    std::optional<Journal> j = m.ledger.journalForSource("cash.session_closed", s);
    if (c.lines.empty()) {
      EXPECT_FALSE(j);
    } else {
      ASSERT_TRUE(j);
      EXPECT_EQ(out[1].causationId(), out[0].eventId());
      EXPECT_EQ(j->memo, c.memo);
      EXPECT_EQ(m.ledger.linesOf(j->journalId), c.lines);
    }
    CashSession row = m.billing.requireSession(s);
    // The right side spells out the optionals so that both tuples compare as the same types, and
    // notes of blanks are stored as none.
    EXPECT_EQ(std::tie(row.status, row.declaredKobo, row.expectedKobo, row.varianceKobo, row.closeNotes),
              std::make_tuple("closed", std::optional<std::int64_t>(c.declared), std::optional<std::int64_t>(900000),
                              std::optional<std::int64_t>(variance),
                              c.kept.is_null() ? std::nullopt : std::optional<std::string>(c.kept.get<std::string>())));
    // A second closing is refused even with the same figures, so the variance cannot be posted
    // twice. It also frees the cashier to open the next case's session.
    EXPECT_EQ(refusal([&] { m.billing.closeSession(s, kCashier, c.declared, c.notes); }),
              "This session is already closed.");
  }
  EXPECT_EQ(refusal([&] { m.billing.closeSession("S-NONE", kCashier, 0, std::nullopt); }),
            "That cash session is not on this device yet.");
}

// At closing 100000 + 50000 = 150000 was expected and counted. The later void lowers the
// recomputed figure to 100000, but the session keeps the 150000 it was closed with, and the
// variance is taken from that record: 0, not 50000.
TEST_F(CashUpTest, ExpectedCashOfAClosedSessionFollowsLaterVoids) {
  const std::string s = open(100000);
  const std::string r = pay(50000);
  m.billing.closeSession(s, kCashier, 150000, std::nullopt);
  voidIt(r);
  CashUp up = m.billing.cashUp(s);
  EXPECT_EQ(up.expectedKobo, 100000);
  EXPECT_EQ(up.session.expectedKobo, 150000);
  EXPECT_EQ(up.varianceKobo(), 0);
}

TEST_F(CashUpTest, CashUpOfASession) {
  const std::string s = open(10000);
  const std::string transfer = pay(200000, "transfer");
  const std::string cash1 = deposit(100000);
  const std::string cash2 = pay(50000);
  const std::string pos = deposit(300000, "pos");
  voidIt(pos);  // and with it its deposit
  refundIt(20000, "transfer");
  m.billing.lodge(kCashier, 60000, "Zenith", std::nullopt, s);

  CashUp up = m.billing.cashUp(s);
  EXPECT_EQ(up.session.sessionId, s);
  std::vector<std::string> taken;
  for (const auto& r : up.receipts) taken.push_back(r.receiptId);
  // Receipts stand in the order they were taken, with the voided one left out and listed on its
  // own.
  EXPECT_EQ(taken, (std::vector<std::string>{transfer, cash1, cash2}));
  // Methods come in alphabetical order, not by time or size: the transfer was taken first and is
  // the larger. The voided pos deposit leaves no pos line.
  EXPECT_EQ(up.byMethod, (std::vector<MethodTotal>{{"cash", 2, 150000}, {"transfer", 1, 200000}}));
  ASSERT_EQ(up.voided.size(), 1u);
  EXPECT_EQ(up.voided[0].receiptId, pos);
  EXPECT_EQ(up.cashReceiptsKobo(), 150000);
  ASSERT_EQ(up.deposits.size(), 1u);
  EXPECT_EQ(up.deposits[0].receiptId, cash1);
  ASSERT_EQ(up.refunds.size(), 1u);
  // The transfer refund is listed, but no cash left the till for it.
  EXPECT_EQ(up.cashRefundsKobo(), 0);
  ASSERT_EQ(up.lodgements.size(), 1u);
  EXPECT_EQ(up.expectedKobo, 10000 + 150000 - 60000);
  // An open session has no declared count, so it has no variance, which is not the same as a
  // variance of 0.
  EXPECT_EQ(up.varianceKobo(), std::nullopt);

  // Nothing taken: empty lists, and the float less refunds and lodgements.
  const Actor other{"U-TWO", "cashier"};
  const std::string quiet = open(80000, other);
  refundIt(5000, "cash", other);
  m.billing.lodge(other, 25000, "Zenith", std::nullopt, quiet);
  CashUp none = m.billing.cashUp(quiet);
  EXPECT_TRUE(none.receipts.empty() && none.byMethod.empty() && none.voided.empty() && none.deposits.empty());
  // 80000 float - 5000 refund - 25000 lodged = 50000.
  EXPECT_EQ(none.expectedKobo, 50000);
  EXPECT_EQ(refusal([&] { m.billing.cashUp("S-NONE"); }), "That cash session is not on this device yet.");
}

TEST_F(CashUpTest, CashUpOfADay) {
  // An empty day.
  CashUpReport empty = m.billing.cashUpForDay(m.clock.correctedNow());
  EXPECT_EQ(empty.day, "2026-03-04");
  EXPECT_TRUE(empty.cashUps.empty());
  EXPECT_TRUE(empty.byMethod().empty());
  // An empty day gives sums of 0 and not a refusal.
  EXPECT_EQ(empty.receiptsKobo() + empty.expectedKobo() + empty.declaredKobo() + empty.lodgedKobo(), 0);

  const Actor other{"U-TWO", "cashier"};
  const std::string first = open(10000);
  pay(40000);
  pay(15000, "pos");
  voidIt(pay(7000));
  m.billing.lodge(kCashier, 20000, "Zenith", std::nullopt, first);
  m.billing.closeSession(first, kCashier, 29000, std::nullopt);  // expected 30000
  m.clock.advance(std::chrono::minutes(1));
  const std::string second = open(5000, other);
  deposit(60000, "cash", other);
  pay(3000, "transfer", other);
  refundIt(1000, "cash", other);
  // Opened at 23:30 UTC: the next local day at an offset of an hour.
  m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));
  // U-CASH may open again because the first session is closed. At +60 this is 00:30 on 5 March.
  open(0);

  // Every instant of the local day selects the same report, so 10:00Z stands for the whole of the
  // 4th.
  CashUpReport day = m.billing.cashUpForDay(parseTime("2026-03-04T10:00:00.000Z"));
  EXPECT_EQ(day.day, "2026-03-04");
  ASSERT_EQ(day.cashUps.size(), 2u);
  EXPECT_EQ(day.cashUps[0].session.sessionId, first);
  EXPECT_EQ(day.cashUps[1].session.sessionId, second);
  EXPECT_EQ(day.receiptsKobo(), 40000 + 15000 + 60000 + 3000);
  EXPECT_EQ(day.cashReceiptsKobo(), 100000);
  EXPECT_EQ(day.voidedKobo(), 7000);
  EXPECT_EQ(day.refundsKobo(), 1000);
  EXPECT_EQ(day.depositsKobo(), 60000);
  EXPECT_EQ(day.lodgedKobo(), 20000);
  // First session: 10000 + 40000 - 20000 lodged = 30000, with the pos payment and the void left
  // out. Second: 5000 + 60000 - 1000 refund = 64000, with the transfer left out.
  EXPECT_EQ(day.expectedKobo(), 30000 + 64000);
  EXPECT_EQ(day.declaredKobo(), 29000);  // the open session counts 0
  EXPECT_EQ(day.byMethod(),
            (std::vector<MethodTotal>{{"cash", 2, 100000}, {"pos", 1, 15000}, {"transfer", 1, 3000}}));
  EXPECT_EQ(m.billing.cashUpForDay(m.clock.correctedNow()).day, "2026-03-05");
  // The second session is still open, yet it belongs to the day it was opened on, so the 5th has
  // only the new one.
  EXPECT_EQ(m.billing.cashUpForDay(m.clock.correctedNow()).cashUps.size(), 1u);
}

// Devices may receive events in differing orders, so a closing or lodgement can come before its
// opening. The tables must still end alike.
TEST_F(CashUpTest, LodgementsAndClosingsFoldTheSameInAnyOrder) {
  std::vector<EventEnvelope> events{m.billing.openSession(kCashier, 50000)};
  const std::string s = events[0].aggregateId();
  for (auto& e : m.billing.lodge(kCashier, 20000, "Zenith", std::string("T-9"), s)) events.push_back(e);
  for (auto& e : m.billing.closeSession(s, kCashier, 25000, std::string("Short"))) events.push_back(e);
  // The opening, the lodgement with its journal, and the closing with its journal: 25000 counted
  // against 30000 expected leaves 5000 short, which is why the closing posts one.
  ASSERT_EQ(events.size(), 5u);
  test::expectSameInEveryOrder(events, {"cash_sessions", "lodgements", "journals", "journal_lines"});
}

}  // namespace
}  // namespace morvanta
