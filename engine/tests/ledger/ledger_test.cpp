/*
 * Tests double-entry posting from both ends: journals posted on this device, which are merged and
 * validated first, and journals received from other devices, which are stored as they were signed.
 * Posted journals are read back through the ledger's queries for sources, lines, balances and
 * accounts. Period locks move the day of a posting, and a reversal is a journal of its own linked
 * to the one it undoes. When two devices post for the same source, the smaller journal id wins on
 * each of them, whatever the order of arrival.
 */
#include "ledger/ledger.h"

#include <gtest/gtest.h>

#include "ledger/chart_of_accounts.h"
#include "ledger/ledger_projector.h"
#include "money_kit.h"

namespace morvanta {
namespace {

using test::Author;
using test::kCashier;
using test::MoneyEngine;

using Lines = std::vector<JournalLine>;

struct LedgerTest : ::testing::Test {
  MoneyEngine m;

  // Source type and cause are fixed, so the source id alone decides whether a post is new. The
  // result is empty when the source already has a journal.
  std::optional<EventEnvelope> post(const Lines& lines, const std::string& source = "R-1",
                                    const std::string& memo = "Receipt", Ledger::PostOptions options = {}) {
    return m.ledger.postJournal(kCashier, "CAUSE-1", lines, memo, source, "receipt.issued", options);
  }
  std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const LedgerRefused& r) {
      return r.what();
    }
    return "(no refusal)";
  }
  // A journal as another device would have posted it, without our checks.
  static Json journalPayload(const std::string& id, const std::string& source, Json lines) {
    return {{"journal_id", id}, {"source_type", "receipt.issued"}, {"source_id", source},
            {"posted_on", "2026-03-04"}, {"original_on", nullptr}, {"memo", "Foreign"}, {"lines", std::move(lines)}};
  }
  // The amounts are Json and not integers, so that a test can send null, a text or a negative
  // number.
  static Json line(const std::string& code, Json debit, Json credit) {
    return {{"account_code", code}, {"debit_kobo", std::move(debit)}, {"credit_kobo", std::move(credit)}};
  }
};

TEST_F(LedgerTest, MergesThenValidatesInOrder) {
  struct Case {
    const char* name;
    Lines lines;
    // An empty refused text means that the case posts and merged is compared; otherwise merged is
    // not looked at.
    Lines merged;         // when it posts
    std::string refused;  // when it does not
  };
  // Merging keeps one line per account and side, puts debits first, and drops zero and negative
  // lines. {1000, 100, 100} becomes a debit and a credit of 100 and so balances by itself. In the
  // negative case the -50 is dropped and not netted: credits are 100 + 20 = 120 against debits of
  // 100.
  const std::vector<Case> cases = {
      {"same side summed", {{"1000", 500, 0}, {"1100", 0, 300}, {"1100", 0, 200}}, {{"1000", 500, 0}, {"1100", 0, 500}}, ""},
      {"debits first", {{"4100", 0, 100}, {"1000", 100, 0}}, {{"1000", 100, 0}, {"4100", 0, 100}}, ""},
      {"both sides of one line", {{"1000", 100, 100}}, {{"1000", 100, 0}, {"1000", 0, 100}}, ""},
      {"one line left", {{"1000", 100, 0}, {"1100", 0, 0}}, {}, "A journal needs at least two lines."},
      {"negative dropped, then unbalanced", {{"1000", 100, 0}, {"1100", 0, 100}, {"1100", 0, -50}, {"4100", 0, 20}},
       {}, "The journal does not balance: debits 100 kobo, credits 120 kobo."},
      {"three digits", {{"100", 100, 0}, {"1100", 0, 100}}, {}, "\"100\" is not an account code."},
      {"not in the chart", {{"1000", 100, 0}, {"8888", 0, 100}}, {}, "Account 8888 is not in the chart of accounts."},
      {"sums past 64 bits", {{"1000", INT64_MAX, 0}, {"1000", 1, 0}, {"1100", 0, 1}}, {},
       "The journal's amounts are too large to add up."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case has a source of its own, since a source that has been posted once accepts no
    // second journal.
    const std::string source = "R-" + std::to_string(++n);
    if (c.refused.empty()) {
      ASSERT_TRUE(post(c.lines, source));
      EXPECT_EQ(m.ledger.linesOf(m.ledger.journalForSource("receipt.issued", source)->journalId), c.merged);
    } else {
      EXPECT_EQ(refusal([&] { post(c.lines, source); }), c.refused);
      // A refusal leaves no journal behind for its source.
      EXPECT_FALSE(m.ledger.journalForSource("receipt.issued", source));
    }
  }
  // The memo is checked after the lines and accounts.
  EXPECT_EQ(refusal([&] { post({{"1000", 1, 0}, {"1100", 0, 1}}, "R-M", "   "); }), "Give the journal a memo.");
  EXPECT_EQ(refusal([&] { post({{"1000", 1, 0}, {"9999", 0, 1}}, "R-M", "   "); }),
            "Account 9999 is not in the chart of accounts.");

  // validateLines on its own refuses what merging would have cleaned up.
  const std::vector<std::pair<Lines, std::string>> raw = {
      {{{"1000", -1, 0}, {"1100", 0, 1}}, "A journal line cannot be negative."},
      {{{"1000", 0, 0}, {"1100", 0, 1}}, "Each journal line is a debit or a credit, never both or neither (account 1000)."},
      {{{"1000", 5, 5}, {"1100", 0, 1}}, "Each journal line is a debit or a credit, never both or neither (account 1000)."},
      {{{"10a0", 5, 0}, {"1100", 0, 5}}, "\"10a0\" is not an account code."},
  };
  // Called directly, validateLines() sees the lines unmerged, so negative, empty and two-sided
  // lines reach it. &lines = lines makes the structured binding capturable.
  for (const auto& [lines, message] : raw) EXPECT_EQ(refusal([&, &lines = lines] { Ledger::validateLines(lines); }), message);
  test::expectMoneyInvariants(m, false);
}

TEST_F(LedgerTest, PostsOncePerSourceWithItsKeyAndDay) {
  auto first = post({{"1000", 700, 0}, {"1100", 0, 700}});
  ASSERT_TRUE(first);
  // The default key joins the event type, source type, source id and device. The device at the end
  // keeps the keys of two devices apart when both post for one source.
  EXPECT_EQ(first->idempotencyKey(), "ledger.journal_posted:receipt.issued:R-1:DEV-A");
  EXPECT_EQ(first->causationId(), "CAUSE-1");
  EXPECT_EQ(first->aggregateType(), "journal");
  // A second post for the source appends nothing, even with other lines; bad
  // lines are still refused first.
  EXPECT_FALSE(post({{"1000", 900, 0}, {"1100", 0, 900}}));
  // Validation comes before the look-up of the source, so a source that is already posted does not
  // hide bad lines.
  EXPECT_EQ(refusal([&] { post({{"1000", 900, 0}}); }), "A journal needs at least two lines.");
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM journals"), 1);
  // Both the table and the event log are counted: the second post must not leave an event that the
  // projection then ignores.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'ledger.journal_posted'"), 1);

  Journal j = *m.ledger.journal(first->aggregateId());
  EXPECT_EQ(j.postedOn, "2026-03-04");
  EXPECT_EQ(j.originalOn, std::nullopt);
  EXPECT_EQ(j.postedBy, kCashier.userId);
  // The posting time is the event's corrected device time, not a second reading of the clock.
  EXPECT_EQ(j.postedAt, first->deviceTimeCorrected());
  EXPECT_EQ(j.memo, "Receipt");

  // The local day follows the facility's offset: 05:06 UTC is still the 3rd at -360.
  m.ledger.setUtcOffsetMinutes(-360);
  // The options give, in order, a correlation id, a key and no day. The key given replaces the
  // default one completely.
  auto west = post({{"1000", 1, 0}, {"1100", 0, 1}}, "R-2", "  West  ", {{"CORR"}, {"KEY-2"}, std::nullopt});
  // 05:06 UTC less 360 minutes is 23:06 of the evening before.
  EXPECT_EQ(m.ledger.journal(west->aggregateId())->postedOn, "2026-03-03");
  EXPECT_EQ(west->idempotencyKey(), "KEY-2");
  EXPECT_EQ(west->correlationId(), "CORR");
  EXPECT_EQ(west->payload()["memo"], "West");
}

// A posting dated inside a locked period goes to the first day after the lock and keeps the day it
// was meant for in original_on.
TEST_F(LedgerTest, LockedPeriodsMovePostingsToTheNextOpenDay) {
  auto dayOf = [&](const std::string& source, const std::string& isoDay) {
    Ledger::PostOptions at;
    at.on = parseTime(isoDay + "T10:00:00Z");
    auto e = post({{"1000", 5, 0}, {"1100", 0, 5}}, source, "Receipt", at);
    Journal j = *m.ledger.journal(e->aggregateId());
    // original_on is written as an explicit null when the posting was not moved.
    EXPECT_EQ(e->payload()["original_on"], j.originalOn ? Json(*j.originalOn) : Json(nullptr));
    // Gives "posted day/original day", with "null" when the posting was not moved, so one text
    // checks both.
    return j.postedOn + "/" + j.originalOn.value_or("null");
  };
  EXPECT_EQ(m.ledger.lockedThrough(), std::nullopt);
  EXPECT_EQ(dayOf("R-0", "2025-01-31"), "2025-01-31/null");

  m.lockThrough("2025-01-31");
  // Both locks are stored, and the latest date counts, not the one that arrived last.
  m.lockThrough("2024-12-31");  // an earlier lock unlocks nothing
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM period_locks"), 2);
  EXPECT_EQ(m.ledger.lockedThrough(), "2025-01-31");
  // The lock includes its own day: 31 January is closed, and the posting lands on 1 February.
  EXPECT_EQ(dayOf("R-1", "2025-01-31"), "2025-02-01/2025-01-31");
  EXPECT_EQ(dayOf("R-2", "2024-06-30"), "2025-02-01/2024-06-30");
  // The first open day is not moved, so it has no original day.
  EXPECT_EQ(dayOf("R-3", "2025-02-01"), "2025-02-01/null");

  m.lockThrough("2028-02-28");  // across a leap day
  auto reversal = m.ledger.reverse(m.ledger.journalForSource("receipt.issued", "R-3")->journalId, kCashier, "C",
                                   std::nullopt, std::nullopt, "Wrong patient");
  // The clock stands at 2026-03-04, inside the new lock, so the reversal moves to the day after
  // 2028-02-28, which is the 29th in a leap year.
  EXPECT_EQ(m.ledger.journal(reversal->aggregateId())->postedOn, "2028-02-29");
  // A reversal that has been moved records no original day, unlike the moved postings above.
  EXPECT_EQ(m.ledger.journal(reversal->aggregateId())->originalOn, std::nullopt);
}

TEST_F(LedgerTest, ReversalNetsEveryAccountToZero) {
  auto posted = post({{"1000", 500000, 0}, {"4100", 0, 500000}});
  const std::string id = posted->aggregateId();
  TrialBalanceReport before = m.ledger.trialBalance();
  ASSERT_EQ(before.rows.size(), 2u);
  EXPECT_EQ(before.rows[0], (TrialBalanceRow{"1000", "Cash on hand", "debit", 500000, 0, 500000}));
  // Revenue has credit as its normal side, so 500,000 on the credit side gives a positive balance.
  EXPECT_EQ(before.rows[1], (TrialBalanceRow{"4100", "Revenue - consultation", "credit", 0, 500000, 500000}));

  EXPECT_EQ(refusal([&] { m.ledger.reverse(id, kCashier, "C", std::nullopt, std::nullopt, "  "); }),
            "Give a reason for the reversal.");
  EXPECT_EQ(refusal([&] { m.ledger.reverse("NOPE", kCashier, "C", std::nullopt, std::nullopt, "x"); }),
            "That journal is not on this device.");
  auto reversal = m.ledger.reverse(id, kCashier, "CAUSE-V", std::nullopt, std::nullopt, " Wrong amount ");
  ASSERT_TRUE(reversal);
  EXPECT_EQ(reversal->idempotencyKey(), "ledger.journal_reversed:" + id + ":DEV-A");
  // The reversal has the same accounts in the same order with the sides exchanged, so its debit
  // does not come first here.
  EXPECT_EQ(m.ledger.linesOf(reversal->aggregateId()), (Lines{{"1000", 0, 500000}, {"4100", 500000, 0}}));
  Journal r = *m.ledger.journal(reversal->aggregateId());
  EXPECT_EQ(r.sourceType, "reversal");
  EXPECT_EQ(r.sourceId, id);
  EXPECT_EQ(r.reversalOf, id);
  EXPECT_EQ(r.memo, "Wrong amount");
  // The link is kept in both directions: reversalOf on the reversal and reversedBy on the
  // original.
  EXPECT_EQ(m.ledger.journal(id)->reversedBy, r.journalId);
  // A journal that is already reversed gives an empty result and not a refusal, just as a source
  // posted twice does.
  EXPECT_FALSE(m.ledger.reverse(id, kCashier, "C", std::nullopt, std::nullopt, "again"));

  TrialBalanceReport after = m.ledger.trialBalance();
  // Debits and credits of 500,000 stand on both accounts; accounts that net to zero are left out
  // of the report.
  EXPECT_TRUE(after.rows.empty());
  EXPECT_EQ(after.toJson().dump(), R"({"rows":[],"total_debit_kobo":0,"total_credit_kobo":0,"balanced":true})");
  // A reversal is itself reversible.
  EXPECT_TRUE(m.ledger.reverse(r.journalId, kCashier, "C", std::nullopt, std::nullopt, "Undo"));
  test::expectMoneyInvariants(m, false);
}

TEST_F(LedgerTest, TrialBalanceSignsByNormalSideAndNamesUnknownCodes) {
  Author other("DEV-B");
  // Lines our own posting would refuse, as another tier may send them.
  m.receive({other.sign("ledger.journal_posted", "J-1",
                        journalPayload("J-1", "R-9", Json::array({line("1000", 100, 0), line("1000", 0, 300),
                                                                  line("9999", 200, 0), line("999", 7, 0),
                                                                  line("2000", 0, 7)})))});
  // Debits are 100 + 200 + 7 = 307 and credits 300 + 7 = 307, so the report balances although it
  // holds codes that our own posting refuses.
  TrialBalanceReport tb = m.ledger.trialBalance();
  ASSERT_EQ(tb.rows.size(), 4u);
  // Account 1000 has debit as its normal side: 100 - 300 = -200. The two columns keep their totals
  // and are not netted.
  EXPECT_EQ(tb.rows[0], (TrialBalanceRow{"1000", "Cash on hand", "debit", 100, 300, -200}));
  EXPECT_EQ(tb.rows[1].accountCode, "2000");
  // Rows are sorted by code as text, so "999" comes after "2000" and before "9999". An unknown
  // code is given debit as its side.
  EXPECT_EQ(tb.rows[2], (TrialBalanceRow{"999", "Unknown account", "debit", 7, 0, 7}));
  EXPECT_EQ(tb.rows[3], (TrialBalanceRow{"9999", "Unknown account", "debit", 200, 0, 200}));
  EXPECT_TRUE(tb.balanced());

  // An account missing from the table takes the built-in chart's name and side.
  m.db->exec("DELETE FROM accounts WHERE code = '2100'");
  post({{"1000", 40, 0}, {"1100", 0, 40}});
  m.receive({other.sign("ledger.journal_posted", "J-2",
                        journalPayload("J-2", "R-10", Json::array({line("1100", 40, 0), line("2100", 0, 40)})))});
  // Account 1100 now has 40 on each side and drops out, which leaves 2100 as the third row after
  // 1000 and 2000.
  EXPECT_EQ(m.ledger.trialBalance().rows[2], (TrialBalanceRow{"2100", "Patient deposits held", "credit", 0, 40, 40}));

  // Petty cash whose lines net to zero has no row and a balance of 0.
  EXPECT_EQ(m.ledger.balance(), 0);
  m.ledger.postJournal(kCashier, "C", {{"1020", 900, 0}, {"1000", 0, 900}}, "Float", "F-1", "pettycash.float_issued");
  // balance() without an argument reads petty cash, account 1020, whose debit of 900 is the float
  // just issued.
  EXPECT_EQ(m.ledger.balance(), 900);
  m.ledger.postJournal(kCashier, "C", {{"1000", 900, 0}, {"1020", 0, 900}}, "Back", "F-2", "pettycash.retired");
  EXPECT_EQ(m.ledger.balance(), 0);
}

TEST_F(LedgerTest, ChartIsSeededOnceAndMapsMethodsAndModules) {
  EXPECT_EQ(ChartOfAccounts::builtIn().size(), 48u);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM accounts"), 48);
  // The portal's new name must survive ensureChart(), which puts back the deleted 5600 without
  // overwriting the accounts that are there.
  m.fromPortal("catalog.account_upserted", "1000", {{"code", "1000"}, {"name", "Till"}});
  m.db->exec("DELETE FROM accounts WHERE code = '5600'");
  m.ledger.ensureChart();
  std::vector<Account> accounts = m.ledger.accounts();
  ASSERT_EQ(accounts.size(), 48u);
  EXPECT_EQ(accounts.front(), (Account{"1000", "Till", "asset", "debit"}));
  EXPECT_EQ(accounts.back(), (Account{"5600", "Depreciation", "expense", "debit"}));
  // Accumulated depreciation is an asset account with a credit side: it lowers the value of the
  // equipment. The side therefore cannot be derived from the class.
  EXPECT_EQ(*ChartOfAccounts::builtIn("1590"), (AccountDefinition{"1590", "Accumulated depreciation - equipment",
                                                                  "asset", "credit"}));
  EXPECT_EQ(ChartOfAccounts::builtIn("1590")->toJson().dump(),
            R"({"code":"1590","name":"Accumulated depreciation - equipment","class":"asset","normal_side":"credit"})");

  const std::vector<std::pair<std::string, std::string>> methods = {
      {"cash", "1000"}, {"pos", "1010"}, {"transfer", "1010"}, {"paystack", "1010"}, {"hmo", "1160"},
      {"staff_account", "1170"}, {"deposit", "2100"}, {"Cash", "2900"}, {"", "2900"}};
  // Names are matched exactly: "Cash" and the empty text fall to 2900, and in the modules below
  // "Lab" falls to 4900.
  for (const auto& [method, code] : methods) EXPECT_EQ(ChartOfAccounts::methodAccount(method), code) << method;
  const std::vector<std::pair<std::string, std::string>> modules = {
      {"consultation", "4100"}, {"lab", "4200"}, {"laboratory", "4200"}, {"radiology", "4300"},
      {"pharmacy", "4400"}, {"procedure", "4500"}, {"procedures", "4500"}, {"theatre", "4500"}, {"bed", "4600"},
      {"ward", "4600"}, {"wards", "4600"}, {"", "4900"}, {"Lab", "4900"}};
  for (const auto& [module, code] : modules) EXPECT_EQ(ChartOfAccounts::revenueFor(module), code) << module;
}

TEST_F(LedgerTest, AccountLinesAreTheNewest500) {
  // 600 journals on 1000 over 300 days, two a day: the newest 500 by day, then time.
  m.db->transaction([&] {
    for (int i = 0; i < 600; ++i) {
      Ledger::PostOptions at;
      // i / 2 is an integer division, so two neighbours share a day. The amount i + 1 then tells
      // which journal a line came from.
      at.on = parseTime("2025-01-01T10:00:00Z") + std::chrono::days(i / 2);
      // Moves the time of posting on, so that two journals on the same day still have a definite
      // order.
      m.clock.advance(std::chrono::seconds(1));
      post({{"1000", i + 1, 0}, {"4100", 0, i + 1}}, "R-" + std::to_string(i), "Receipt", at);
    }
  });
  std::vector<AccountLine> lines = m.ledger.accountLines("1000");
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines.front().line, (JournalLine{"1000", 600, 0}));
  // 500 lines down from 600 end at 101; the oldest 100 journals are cut off.
  EXPECT_EQ(lines.back().line, (JournalLine{"1000", 101, 0}));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const Journal &a = lines[i - 1].journal, &b = lines[i].journal;
    EXPECT_TRUE(a.postedOn > b.postedOn || (a.postedOn == b.postedOn && a.postedAt >= b.postedAt));
  }
  EXPECT_TRUE(m.ledger.accountLines("4200").empty());
  // The walk of the journals gives a journal's two lines on one account in
  // their own order.
  {
    Ledger::PostOptions at;
    at.on = parseTime("2026-01-01T10:00:00Z");
    post({{"1000", 5, 0}, {"1000", 0, 3}, {"4100", 0, 2}}, "R-TWO", "Receipt", at);
    lines = m.ledger.accountLines("1000");
    ASSERT_EQ(lines.size(), 500u);
    // The debit of 5 and the credit of 3 are on different sides, so merging leaves them as two
    // lines. Both count towards the 500.
    EXPECT_EQ(lines[0].line, (JournalLine{"1000", 5, 0}));
    EXPECT_EQ(lines[1].line, (JournalLine{"1000", 0, 3}));
    EXPECT_EQ(lines[2].line, (JournalLine{"1000", 600, 0}));
  }
  // An account of few lines is read through its own lines; the same order.
  for (const char* day : {"2025-03-02", "2025-05-01", "2025-03-01"}) {
    Ledger::PostOptions at;
    at.on = parseTime(std::string(day) + "T10:00:00Z");
    post({{"1010", 7, 0}, {"4300", 0, 7}}, std::string("F-") + day, "Receipt", at);
  }
  std::vector<std::string> days;
  for (const auto& l : m.ledger.accountLines("1010")) days.push_back(l.journal.postedOn);
  // The days were posted out of order, so the result shows that the posting day decides and not
  // the order of writing.
  EXPECT_EQ(days, (std::vector<std::string>{"2025-05-01", "2025-03-02", "2025-03-01"}));
}

// Two devices post for one source, and each then reverses the journal that stands. Both conflicts
// are settled by comparing ids, which needs no clock and no order of arrival.
TEST_F(LedgerTest, ForeignJournalsConvergeInAnyOrder) {
  MoneyEngine a("DEV-A"), b("DEV-B");
  // Both devices post for the same source while apart, each under the
  // ledger's default key; then each takes in the other's journal and reverses
  // the one that stands; the portal locks a period.
  auto ja = *a.ledger.postJournal(kCashier, "C", {{"1000", 300, 0}, {"1100", 0, 300}}, "A", "R-1", "receipt.issued");
  auto jb = *b.ledger.postJournal(kCashier, "C", {{"1010", 300, 0}, {"1100", 0, 300}}, "B", "R-1", "receipt.issued");
  // Under one key for both, each device would keep its own journal for good.
  EXPECT_TRUE(a.receive({jb}).duplicates.empty());
  EXPECT_TRUE(b.receive({ja}).duplicates.empty());
  // Ids are compared as texts; the smaller one wins.
  const std::string winner = std::min(ja.aggregateId(), jb.aggregateId());
  const std::string loser = std::max(ja.aggregateId(), jb.aggregateId());
  for (MoneyEngine* d : {&a, &b}) {
    EXPECT_EQ(d->ledger.journalForSource("receipt.issued", "R-1")->journalId, winner);
    // The loser's lines are gone on both devices, or the same receipt would count twice in the
    // balances.
    EXPECT_TRUE(d->ledger.linesOf(loser).empty());
  }
  auto ra = *a.ledger.reverse(winner, kCashier, "C", std::nullopt, std::nullopt, "from A");
  auto rb = *b.ledger.reverse(winner, kCashier, "C", std::nullopt, std::nullopt, "from B");
  // Different keys again, so both reversals travel and the choice between them falls in the
  // projection.
  EXPECT_NE(ra.idempotencyKey(), rb.idempotencyKey());
  auto other = *a.ledger.postJournal(kCashier, "C", {{"1000", 50, 0}, {"4100", 0, 50}}, "A2", "R-2", "receipt.issued");
  Author portal;
  auto lock = portal.sign("ledger.period_locked", "LOCK", {{"locked_through", "2026-01-31"}, {"locked_by", "OWNER"}});
  test::expectSameInEveryOrder({ja, jb, ra, rb, other, lock}, test::kLedgerTables);

  // Whatever the order, the smaller id wins each source, and its lines alone stay.
  MoneyEngine r("DEV-R");
  // The reversal from B comes before either journal, so it has to wait for the one it undoes.
  EXPECT_TRUE(r.receive({rb, jb, ja, ra}).duplicates.empty());
  EXPECT_EQ(r.scalar("SELECT COUNT(*) FROM journals WHERE source_type = 'receipt.issued'"), 1);
  EXPECT_TRUE(r.ledger.journal(winner));
  EXPECT_EQ(r.scalar("SELECT COUNT(*) FROM journal_lines WHERE journal_id = '" + loser + "'"), 0);
  const std::string reversal = std::min(ra.aggregateId(), rb.aggregateId());
  EXPECT_EQ(r.scalar("SELECT COUNT(*) FROM journals WHERE source_type = 'reversal'"), 1);
  EXPECT_EQ(r.ledger.journal(winner)->reversedBy, reversal);
  // The journal and one reversal net to zero. Had both reversals kept their lines, 300 kobo would
  // be left over on each account.
  EXPECT_TRUE(r.ledger.trialBalance().rows.empty());
}

// Foreign payloads are read leniently where a value is absent or null, and the figures are stored
// as they came, even where our own posting would have refused them.
TEST_F(LedgerTest, ProjectorReadsDefaultsAndStoresWhatItIsGiven) {
  Author other("DEV-B");
  // No journal id, no source: the aggregate id and empty texts.
  m.receive({other.sign("ledger.journal_posted", "J-AGG",
                        {{"memo", 7}, {"lines", Json::array({line("1000", 12, nullptr), line("1100", nullptr, -3)})}})});
  // The payload has no journal_id, so the event's aggregate id names the journal.
  Journal j = *m.ledger.journal("J-AGG");
  EXPECT_EQ(j.sourceType, "");
  EXPECT_EQ(j.sourceId, "");
  // The memo was the number 7; a value that is not a text is read as empty and does not fail the
  // journal.
  EXPECT_EQ(j.memo, "");
  EXPECT_EQ(j.originalOn, std::nullopt);
  // A null amount is read as 0, and the negative credit is kept as sent.
  EXPECT_EQ(m.ledger.linesOf("J-AGG"), (Lines{{"1000", 12, 0}, {"1100", 0, -3}}));
  // A lines value that is not a list gives a journal without lines, which
  // cannot be reversed until its lines are known.
  m.receive({other.sign("ledger.journal_posted", "J-NONE", {{"source_id", "X"}, {"lines", "none"}})});
  EXPECT_TRUE(m.ledger.linesOf("J-NONE").empty());
  // Reversing now would produce a reversal without lines, which undoes nothing once the real lines
  // are known.
  EXPECT_EQ(refusal([&] { m.ledger.reverse("J-NONE", kCashier, "C", std::nullopt, std::nullopt, "x"); }),
            "That journal has no lines to reverse yet; wait for it to sync.");

  // An unbalanced journal from elsewhere is stored as signed and shows.
  m.receive({other.sign("ledger.journal_posted", "J-ODD",
                        journalPayload("J-ODD", "R-ODD", Json::array({line("1000", 100, 0), line("4100", 0, 60)})))});
  // 100 debit against 60 credit: the report shows the difference and does not hide it by refusing
  // the journal.
  EXPECT_FALSE(m.ledger.trialBalance().balanced());
  EXPECT_FALSE(m.ledger.trialBalance().toJson()["balanced"].get<bool>());

  // A reversal that arrives first is kept; its journal then arrives reversed.
  m.receive({other.sign("ledger.journal_reversed", "J-REV",
                        {{"reversal_of", "J-LATE"}, {"reason", "Late"}, {"posted_on", "2026-03-04"},
                         {"lines", Json::array({line("1100", 5, 0), line("1000", 0, 5)})}})});
  m.receive({other.sign("ledger.journal_posted", "J-LATE",
                        journalPayload("J-LATE", "R-LATE", Json::array({line("1000", 5, 0), line("1100", 0, 5)})))});
  // The reversal was stored while J-LATE was unknown, so the link is made when the journal itself
  // comes in.
  EXPECT_EQ(m.ledger.journal("J-LATE")->reversedBy, "J-REV");
  // The reason of a foreign reversal becomes its memo.
  EXPECT_EQ(m.ledger.journal("J-REV")->memo, "Late");
}

// A payload that the projector cannot read must cost only that journal: the event stays in the log
// and the sync goes on.
TEST_F(LedgerTest, MalformedForeignJournalIsARefusalNotAStop) {
  Author other("DEV-B");
  const std::vector<std::pair<std::string, Json>> bad = {
      {"not an object", Json::array({line("1000", 5, 0), "1100"})},
      {"code not a text", Json::array({line("1000", 5, 0), {{"account_code", 1100}, {"credit_kobo", 5}}})},
      {"amount not a number", Json::array({line("1000", "5", 0), line("1100", 0, 5)})},
  };
  int n = 0;
  for (const auto& [name, lines] : bad) {
    SCOPED_TRACE(name);
    const std::string id = "J-BAD-" + std::to_string(++n);
    auto broken = other.sign("ledger.journal_posted", id, journalPayload(id, "S-" + id, lines));
    auto fine = other.sign("ledger.journal_posted", "J-OK-" + id,
                           journalPayload("J-OK-" + id, "S-OK-" + id, Json::array({line("1000", 5, 0), line("1100", 0, 5)})));
    // The broken event goes first in the batch, so the good one behind it shows that the
    // projection carried on.
    ReceiveOutcome outcome = m.receive({broken, fine});
    // Both events are stored; the refusal concerns the projection and not the log.
    EXPECT_EQ(outcome.stored, 2);
    ASSERT_EQ(outcome.refusals.size(), 1u);
    EXPECT_EQ(outcome.refusals[0].eventId, broken.eventId());
    EXPECT_EQ(outcome.refusals[0].projector, "ledger");
    EXPECT_FALSE(m.ledger.journal(id));
    EXPECT_TRUE(m.ledger.journal("J-OK-" + id));

    // Appended here, the same lines fail the append and leave nothing.
    NewEvent local;
    local.eventType = "ledger.journal_posted";
    local.aggregateType = "journal";
    local.aggregateId = id + "-LOCAL";
    local.payload = journalPayload(id + "-LOCAL", "S-LOCAL", lines);
    const std::int64_t before = m.store->count();
    // An append on this device is stricter than a receive: the projector's error reaches the
    // caller, and the event is rolled back with it.
    EXPECT_THROW(m.store->append({local}, kCashier), TypeError);
    EXPECT_EQ(m.store->count(), before);
  }
  // A rebuild passes over the refused events again.
  m.db->exec("DELETE FROM projection_cursors WHERE projector = 'ledger'");
  EXPECT_EQ(m.runner->rebuild(), 1);
  // Three good journals, one per bad case; neither the refused ones nor the failed local appends
  // come back.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM journals"), 3);
  test::expectMoneyInvariants(m, false);
}

}  // namespace
}  // namespace morvanta
