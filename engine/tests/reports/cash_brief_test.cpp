// Cash collected against cash banked, over till rows as they stand and over a
// day at two tills; and the daily brief composed from today's reports.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "billing/billing_projector.h"
#include "report_kit.h"
#include "reports/report_reader.h"

namespace morvanta {
namespace {

using test::kCashier;

// The facility's 4 March runs from 3 March 23:00 UTC to 4 March 23:00.
struct CashReportTest : test::ReportKit {
  // Writes the row straight into the table, past billing, so a case can hold a state no till would
  // reach by itself. A declared sum or a variance, either one, makes the session closed; with
  // neither it stays open. Passing false for withCloseEvent leaves a closed session whose
  // closed_event_id is null, which is how S-2 below comes to point at its opening event.
  void session(const std::string& id, const std::string& cashier, std::int64_t floatKobo, const std::string& openedAt,
               const std::optional<std::int64_t>& declared = std::nullopt,
               const std::optional<std::int64_t>& variance = std::nullopt, bool withCloseEvent = true) {
    const bool closed = declared.has_value() || variance.has_value();
    m.db->prepare(
           "INSERT INTO cash_sessions (session_id, cashier_user_id, float_kobo, status, opened_at, opened_at_device, "
           "opened_event_id, declared_kobo, variance_kobo, closed_event_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(id, cashier, floatKobo, closed ? "closed" : "open", openedAt, openedAt, id + "-OPEN", declared,
                 variance, closed && withCloseEvent ? std::optional<std::string>(id + "-CLOSE") : std::nullopt)
        .run();
  }
  // The event id is the receipt's id with "-EV" behind it, and the drill-down checks rely on that
  // pattern. Without a session id the receipt belongs to its issuer alone: it counts as collected
  // but adds nothing to what a till should hold.
  void receipt(const std::string& id, const std::string& by, const std::string& method, std::int64_t amount,
               const std::string& issuedAt, const std::optional<std::string>& sessionId = std::nullopt,
               const std::string& status = "issued") {
    m.db->prepare(
           "INSERT INTO receipts (receipt_id, receipt_number, patient_id, session_id, method, amount_kobo, "
           "unallocated_kobo, status, issued_by, issued_at, issued_at_device, issued_event_id) "
           "VALUES (?, ?, 'P-1', ?, ?, ?, 0, ?, ?, ?, ?, ?)")
        .bindAll(id, "MVH-R-" + id, sessionId, method, amount, status, by, issuedAt, issuedAt, id + "-EV")
        .run();
  }
  // One person fills both authorised_by and paid_by, so these rows cannot show which of the two
  // columns the report credits. Amounts are given as positive kobo and the report does the
  // subtracting.
  void refund(const std::string& id, const std::string& by, const std::string& method, std::int64_t amount,
              const std::string& paidAt, const std::optional<std::string>& sessionId = std::nullopt) {
    m.db->prepare(
           "INSERT INTO refunds (refund_id, patient_id, amount_kobo, method, reason, authorised_by, session_id, "
           "paid_by, paid_at, event_id) VALUES (?, 'P-1', ?, ?, 'Overpaid', ?, ?, ?, ?, ?)")
        .bindAll(id, amount, method, by, sessionId, by, paidAt, id + "-EV")
        .run();
  }
  // The receipt_id is made up from the deposit's id and no receipt is inserted for it, so a
  // deposit adds nothing to the collected column unless a case also writes a receipt.
  void deposit(const std::string& id, const std::string& by, const std::string& method, std::int64_t amount,
               const std::string& takenAt) {
    m.db->prepare(
           "INSERT INTO deposits (deposit_id, patient_id, amount_kobo, method, receipt_id, taken_by, taken_at, "
           "event_id) VALUES (?, 'P-1', ?, ?, ?, ?, ?, ?)")
        .bindAll(id, amount, method, "R-" + id, by, takenAt, id + "-EV")
        .run();
  }
  // The session and the lodger are separate arguments because they can name different cashiers;
  // which of them gets the credit depends on whether the session was opened in the period.
  void lodgement(const std::string& id, const std::optional<std::string>& sessionId, const std::string& by,
                 std::int64_t amount, const std::string& lodgedAt,
                 const std::optional<std::string>& reference = std::nullopt) {
    m.db->prepare(
           "INSERT INTO lodgements (lodgement_id, session_id, bank, amount_kobo, reference, lodged_by, lodged_at, "
           "event_id) VALUES (?, ?, 'First Bank', ?, ?, ?, ?, ?)")
        .bindAll(id, sessionId, amount, reference, by, lodgedAt, id + "-EV")
        .run();
  }
  // Both ends of the query are the same day, and the end is inclusive: the run covers the whole of
  // 4 March on the facility's clock, not an empty span.
  ReportResult cash() { return engine.run("cash-collected-vs-banked", ReportQuery{"2026-03-04", "2026-03-04"}); }
  // Returns a reference into the given result, so that result must outlive it; passing a temporary
  // would leave the reference dangling. A missing key throws, which fails the test at the lookup
  // rather than at a later comparison.
  static const ReportTable& table(const ReportResult& r, const std::string& key) {
    for (const ReportTable& t : r.tables) {
      if (t.key == key) return t;
    }
    throw std::logic_error("no table " + key);
  }
  static std::vector<std::string> codes(const std::vector<ReportException>& exceptions) {
    std::vector<std::string> out;
    for (const ReportException& e : exceptions) out.push_back(e.code);
    return out;
  }
  // A cashier row's cells from "sessions" on, empty cells as "-".
  static std::vector<std::string> row(const ReportTable& t, const std::string& key) {
    // Cell 0, the cashier's name, is skipped, so position i here is cell i + 1 of the row: "in the
    // till" is entry 7 here and cells[8] when a test reads the row directly.
    for (const ReportRow& r : t.rows) {
      if (r.key != key) continue;
      std::vector<std::string> out;
      for (std::size_t i = 1; i < r.cells.size(); ++i) {
        // The cell holds a variant, and get_if gives null when it is not an integer. That keeps a
        // till with no count, "-", apart from one counted at zero, "0".
        const auto* n = std::get_if<std::int64_t>(&r.cells[i].value);
        out.push_back(n ? std::to_string(*n) : "-");
      }
      return out;
    }
    // One odd entry instead of a throw: the comparison then fails and prints the key that was
    // missing.
    return {"no row " + key};
  }
};

// Each case fills empty tables, runs the report once and compares the full set of cashier rows and
// the full list of exception codes, so a row or warning too many fails just as a missing one does.
TEST_F(CashReportTest, TheTillsEdgeCases) {
  using Cells = std::vector<std::string>;
  struct Case {
    std::string name;
    // Takes the fixture as an argument because the list is built before any case runs, and the
    // inserts must wait until the tables have been emptied for that case.
    std::function<void(CashReportTest&)> rows;
    std::map<std::string, Cells> cashiers;  // sessions, receipts, collected, cash, refunds, deposits, banked,
                                            // in the till, counted, variance
    std::vector<std::string> exceptions;
  };
  // Amounts are in kobo, 100 to the naira. In the first case the till holds its 500,000 float and
  // no exception is expected, because a float is not takings waiting to be banked.
  const std::vector<Case> cases = {
      {"a float and nothing else",
       [](CashReportTest& t) { t.session("S-1", "U-A", 500000, "2026-03-04T08:00:00.000Z"); },
       {{"U-A", {"1", "0", "0", "0", "0", "0", "0", "500000", "-", "-"}}},
       {}},
      {"a float and takings, every naira taken lodged",
       [](CashReportTest& t) {
         // 500,000 float + 700,000 taken − 700,000 lodged leaves 500,000 in the till, which is the
         // float again, so nothing is reported as unbanked.
         t.session("S-1", "U-A", 500000, "2026-03-04T08:00:00.000Z");
         t.receipt("R-1", "U-A", "cash", 700000, "2026-03-04T09:00:00.000Z", "S-1");
         t.lodgement("L-1", "S-1", "U-A", 700000, "2026-03-04T13:00:00.000Z");
       },
       {{"U-A", {"1", "1", "700000", "700000", "0", "0", "700000", "500000", "-", "-"}}},
       {}},
      {"a till that lodged part of its float beside one that lodged nothing",
       [](CashReportTest& t) {
         // U-A's till is 200,000 below its float and U-B's is 100,000 above. Netted over both
         // tills that would be 400,000 held against 500,000 of float, and U-B's unbanked takings
         // would vanish; the expected cash_in_till shows that one till's shortfall must not hide
         // another's takings.
         t.session("S-1", "U-A", 500000, "2026-03-04T08:00:00.000Z");
         t.lodgement("L-1", "S-1", "U-A", 200000, "2026-03-04T13:00:00.000Z");
         t.session("S-2", "U-B", 0, "2026-03-04T08:00:00.000Z");
         t.receipt("R-1", "U-B", "cash", 100000, "2026-03-04T09:00:00.000Z", "S-2");
       },
       {{"U-A", {"1", "0", "0", "0", "0", "0", "200000", "300000", "-", "-"}},
        {"U-B", {"1", "1", "100000", "100000", "0", "0", "0", "100000", "-", "-"}}},
       {"cash_in_till"}},
      {"receipts from a session opened the day before",
       [](CashReportTest& t) {
         // Opened one millisecond before the facility's day begins. The receipt falls inside the
         // day and counts as collected, but the session does not, so the sessions and in-the-till
         // cells stay at 0 and no cash_in_till is raised.
         t.session("S-0", "U-A", 100000, "2026-03-03T22:59:59.999Z");
         t.receipt("R-1", "U-A", "cash", 20000, "2026-03-04T09:00:00.000Z", "S-0");
       },
       {{"U-A", {"0", "1", "20000", "20000", "0", "0", "0", "0", "-", "-"}}},
       {}},
      {"a session counted 100 naira short",
       [](CashReportTest& t) { t.session("S-1", "U-A", 0, "2026-03-04T08:00:00.000Z", 0, -10000); },
       {{"U-A", {"1", "0", "0", "0", "0", "0", "0", "0", "0", "-10000"}}},
       {"cash_variance"}},
      {"one short and one over by the same amount",
       [](CashReportTest& t) {
         // The variances are added before the warning is decided: −10,000 + 10,000 is 0, so no
         // exception, while each cashier's row still shows its own difference.
         t.session("S-1", "U-A", 0, "2026-03-04T08:00:00.000Z", 0, -10000);
         t.session("S-2", "U-B", 0, "2026-03-04T08:30:00.000Z", 20000, 10000);
       },
       {{"U-A", {"1", "0", "0", "0", "0", "0", "0", "0", "0", "-10000"}},
        {"U-B", {"1", "0", "0", "0", "0", "0", "0", "0", "20000", "10000"}}},
       {}},
      {"lodgements of this period's session and of an earlier one",
       [](CashReportTest& t) {
         // Both lodgements are made by U-B. L-NOW names a session opened in the period, so it goes
         // to that session's cashier, U-A, whose till falls to 300,000 − 300,000 = 0. L-OLD names
         // a session from two days before, so it stays with the person who lodged it.
         t.session("S-0", "U-A", 300000, "2026-03-02T08:00:00.000Z");
         t.session("S-1", "U-A", 300000, "2026-03-04T08:00:00.000Z");
         t.lodgement("L-OLD", "S-0", "U-B", 100000, "2026-03-04T12:00:00.000Z");
         t.lodgement("L-NOW", "S-1", "U-B", 300000, "2026-03-04T13:00:00.000Z");
       },
       {{"U-A", {"1", "0", "0", "0", "0", "0", "300000", "0", "-", "-"}},
        {"U-B", {"0", "0", "0", "0", "0", "0", "100000", "0", "-", "-"}}},
       {}},
      {"a voided receipt",
       [](CashReportTest& t) {
         // A voided receipt does not merely count as zero: the cashier gets no row at all, hence
         // the empty map.
         t.receipt("R-1", "U-A", "cash", 20000, "2026-03-04T09:00:00.000Z", std::nullopt, "voided");
       },
       {},
       {}},
      {"receipts, refunds and deposits of every method, inside the day's bounds only",
       [](CashReportTest& t) {
         // The day's start is inclusive and its end exclusive: R-1 sits exactly on the start and
         // counts, R-2 is in the last millisecond and counts, R-LATE sits exactly on the end and
         // does not. That gives 5,000 + 7,000 = 12,000 collected, none of it cash. D-1 alone is
         // enough to give U-C a row, in the deposits column and not in collected.
         t.receipt("R-1", "U-A", "pos", 5000, "2026-03-03T23:00:00.000Z");
         t.receipt("R-2", "U-A", "voucher", 7000, "2026-03-04T22:59:59.999Z");
         t.receipt("R-LATE", "U-A", "cash", 9000, "2026-03-04T23:00:00.000Z");
         t.refund("F-1", "U-A", "transfer", 1000, "2026-03-04T10:00:00.000Z");
         t.deposit("D-1", "U-C", "pos", 40000, "2026-03-04T10:00:00.000Z");
         t.deposit("D-EARLY", "U-C", "cash", 40000, "2026-03-03T22:00:00.000Z");
       },
       {{"U-A", {"0", "2", "12000", "0", "1000", "0", "0", "0", "-", "-"}},
        {"U-C", {"0", "0", "0", "0", "0", "40000", "0", "0", "-", "-"}}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so rows left by the case before would add to this one's sums.
    // The five tables are those the helpers above write to.
    m.db->exec("DELETE FROM cash_sessions; DELETE FROM receipts; DELETE FROM refunds; DELETE FROM deposits; "
               "DELETE FROM lodgements");
    c.rows(*this);
    const ReportResult r = cash();
    const ReportTable& byCashier = table(r, "by_cashier");
    std::map<std::string, Cells> seen;
    // The loop variable hides the helper of the same name, so the call has to be qualified.
    for (const ReportRow& row : byCashier.rows) seen[row.key] = CashReportTest::row(byCashier, row.key);
    EXPECT_EQ(seen, c.cashiers);
    EXPECT_EQ(codes(r.exceptions), c.exceptions);
  }
}

// One set of rows is followed through the three tables, the totals, the figures and the
// exceptions, and with each sum the events it opens are checked, since a right number with the
// wrong events behind it would still mislead a reader.
TEST_F(CashReportTest, TablesTotalsFiguresAndTheirEvents) {
  // U-B gets no staff entry on purpose: the report then shows the bare user id where a name would
  // stand.
  m.staff("U-A", "Ada Obi", {});
  // The stored variance deliberately disagrees with the sum: 540,000 counted − 549,500 expected
  // would be −9,500, yet the row must show −10,000. The report takes the variance recorded at
  // closing and does not work it out again.
  session("S-1", "U-A", 500000, "2026-03-04T08:00:00.000Z", 540000, -10000);
  session("S-2", "U-B", 0, "2026-03-04T08:30:00.000Z", 0, 2500, false);
  receipt("R-1", "U-A", "cash", 60000, "2026-03-04T09:00:00.000Z", "S-1");
  receipt("R-2", "U-A", "paystack", 3000, "2026-03-04T09:05:00.000Z");
  receipt("R-3", "U-B", "cash", 1000, "2026-03-04T09:10:00.000Z");
  // A method the report has no line for. Its 400 must still reach the totals although it gets no
  // row in the method table.
  receipt("R-4", "U-B", "mystery", 400, "2026-03-04T09:15:00.000Z");
  refund("F-1", "U-A", "cash", 500, "2026-03-04T10:00:00.000Z", "S-1");
  lodgement("L-1", "S-1", "U-A", 10000, "2026-03-04T12:00:00.000Z", "TRF-9");
  // With no session to go by, this lodgement and the next are credited to U-B, who made them, and
  // they leave the expected cash of U-B's session alone.
  lodgement("L-2", std::nullopt, "U-B", 2000, "2026-03-04T12:00:00.000Z");
  lodgement("L-3", std::nullopt, "U-B", 1000, "2026-03-04T14:00:00.000Z");

  const ReportResult r = cash();
  EXPECT_EQ(r.name, "cash-collected-vs-banked");
  EXPECT_EQ(r.period, "4 Mar 2026");
  ASSERT_EQ(r.tables.size(), 3u);
  EXPECT_EQ(r.tables[0].key, "by_cashier");
  EXPECT_EQ(r.tables[1].key, "by_method");
  EXPECT_EQ(r.tables[2].key, "lodgements");
  const ReportTable& byCashier = r.tables[0];
  EXPECT_EQ(columnTexts(byCashier, 0), (std::vector<std::string>{"Ada Obi", "U-B"}));
  // S-1 expects 500,000 + 60,000 − 500 − 10,000; S-2 nothing.
  EXPECT_EQ(row(byCashier, "U-A"),
            (std::vector<std::string>{"1", "2", "63000", "60000", "500", "0", "10000", "549500", "540000", "-10000"}));
  // Collected is 1,000 + 400 and banked is 2,000 + 1,000. The till stays at 0 although cash was
  // taken and lodged, because neither R-3 nor the lodgements name S-2.
  EXPECT_EQ(row(byCashier, "U-B"),
            (std::vector<std::string>{"1", "2", "1400", "1000", "0", "0", "3000", "0", "0", "2500"}));
  // Cell 10 is the variance. It opens the event that closed the session, and falls back to the
  // opening event when no closing one is recorded.
  EXPECT_EQ(byCashier.rows[0].cells[10].eventIds, (std::vector<std::string>{"S-1-CLOSE"}));
  EXPECT_EQ(byCashier.rows[1].cells[10].eventIds, (std::vector<std::string>{"S-2-OPEN"}));  // closed without an event
  // The refunds cell opens the cashier's lodgement as well as the refund itself.
  EXPECT_EQ(byCashier.rows[0].cells[5].eventIds, (std::vector<std::string>{"F-1-EV", "L-1-EV"}));
  // The events behind the money, in the order receipts, refunds, lodgements. The same list is
  // expected on the collected total, the banked figure and the cash-in-till exception, so a change
  // in how it is gathered shows up in each of them.
  const std::vector<std::string> money = {"R-1-EV", "R-2-EV", "R-3-EV", "R-4-EV", "F-1-EV",
                                          "L-1-EV", "L-2-EV", "L-3-EV"};
  const std::vector<ReportCell>& totals = *byCashier.totals;
  EXPECT_EQ(totals[0], (ReportCell{std::string("Total"), {}}));
  EXPECT_EQ(totals[2], (ReportCell{std::int64_t{4}, {}}));
  // 63,000 + 1,400 = 64,400. Unlike the receipt count before it, this total carries events.
  EXPECT_EQ(totals[3], (ReportCell{std::int64_t{64400}, money}));
  EXPECT_EQ(totals[9], (ReportCell{std::int64_t{540000}, {}}));
  // −10,000 + 2,500 = −7,500, with one event for each session that was closed.
  EXPECT_EQ(totals[10], (ReportCell{std::int64_t{-7500}, {"S-1-CLOSE", "S-2-OPEN"}}));

  const ReportTable& methods = r.tables[1];
  // The rows add up to 61,000 + 3,000 = 64,000 while the total below says 64,400: the gap is R-4,
  // whose method has no row. Summing the visible rows is therefore no way to get the total.
  EXPECT_EQ(columnTexts(methods, 0), (std::vector<std::string>{"Cash", "Paystack"}));
  EXPECT_EQ(methods.rows[0].cells[2], (ReportCell{std::int64_t{61000}, {"R-1-EV", "R-3-EV"}}));
  EXPECT_EQ(*methods.totals, (std::vector<ReportCell>{{std::string("Total"), {}}, {std::int64_t{4}, {}},
                                                      {std::int64_t{64400}, {}}}));

  const ReportTable& banked = r.tables[2];
  std::vector<std::string> keys;
  for (const ReportRow& row : banked.rows) keys.push_back(row.key);
  // Latest lodging first. L-2 and L-1 share the same instant, and L-2 is expected ahead of L-1, so
  // the order of ties is fixed as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"L-3", "L-2", "L-1"}));
  // Lodged at 14:00 and 12:00 UTC: the facility's clock reads an hour on.
  EXPECT_EQ(columnTexts(banked, 0),
            (std::vector<std::string>{"4 Mar 2026, 3:00 PM", "4 Mar 2026, 1:00 PM", "4 Mar 2026, 1:00 PM"}));
  EXPECT_EQ(r.utcOffsetMinutes, 60);
  // A null reference reads as empty text, not as a dash or a missing cell.
  EXPECT_EQ(columnTexts(banked, 2), (std::vector<std::string>{"", "", "TRF-9"}));
  EXPECT_EQ(columnTexts(banked, 3), (std::vector<std::string>{"U-B", "U-B", "Ada Obi"}));
  EXPECT_EQ(banked.rows[2].cells[4], (ReportCell{std::int64_t{10000}, {"L-1-EV"}}));
  EXPECT_EQ(number(banked.totals->at(4)), 13000);

  EXPECT_EQ(figure(r, "collected_kobo").value, 64400);
  EXPECT_EQ(figure(r, "banked_kobo").eventIds, money);
  EXPECT_EQ(figure(r, "in_till_kobo").value, 549500);
  ASSERT_EQ(r.exceptions.size(), 2u);
  // Built from the summed variance of −7,500 kobo, shown without its sign because the word "short"
  // carries it.
  EXPECT_EQ(r.exceptions[0].text,
            "The sessions closed on these days are ₦75.00 short; the difference is posted to cash over and short.");
  EXPECT_EQ(r.exceptions[0].severity, ReportSeverity::critical);
  // The till holds ₦5,495.00, of which ₦5,000.00 is S-1's float.
  EXPECT_EQ(r.exceptions[1].text, "₦495.00 in cash has been taken and not lodged; it is still in the till.");
  EXPECT_EQ(r.exceptions[1].eventIds, money);

  // Only the stored variance changes, and the next run must pick it up: 12,345 + 2,500 = 14,845
  // kobo, or ₦148.45, and the wording turns from short to over.
  m.db->exec("UPDATE cash_sessions SET variance_kobo = 12345 WHERE session_id = 'S-1'");
  EXPECT_EQ(cash().exceptions[0].text,
            "The sessions closed on these days are ₦148.45 over; the difference is posted to cash over and short.");
}

// With no rows at all the report still gives its three tables, each with its own sentence, and
// figures of 0. It must neither throw nor leave a table out.
TEST_F(CashReportTest, AnEmptyDayShowsEveryEmptyText) {
  const ReportResult r = cash();
  EXPECT_EQ(table(r, "by_cashier").empty, "No money was taken on these days.");
  EXPECT_EQ(table(r, "by_method").empty, "No receipt was issued on these days.");
  EXPECT_EQ(table(r, "lodgements").empty, "Nothing was banked on these days.");
  for (const ReportTable& t : r.tables) EXPECT_TRUE(t.rows.empty()) << t.key;
  for (const ReportFigure& f : r.figures) EXPECT_EQ(f.value, 0) << f.key;
  EXPECT_TRUE(r.exceptions.empty());
}

// A day at two tills through the real services: the till holds what billing
// expects, and collected is the day's issued receipts.
TEST(CashReportDay, InTheTillIsTheSessionsExpectedCash) {
  test::TwoTillDay d;
  test::MoneyEngine& m = d.m;
  const std::string day = d.today();
  const ReportResult r = d.engine.run("cash-collected-vs-banked", ReportQuery{day, day});

  // Adds up every session in the table, whatever its status or day. That matches the report only
  // while each of them was opened on d.today(), since a session from another day would add here
  // and not there.
  std::int64_t expected = 0;
  Statement sessions = m.db->prepare("SELECT session_id FROM cash_sessions");
  while (sessions.step()) expected += m.billing.expectedCash(sessions.text(0));
  // SUM over no rows is NULL in SQL, hence the COALESCE. The check that follows then stops a day
  // without receipts from passing as 0 equal to 0.
  const std::int64_t issued = m.scalar("SELECT COALESCE(SUM(amount_kobo), 0) FROM receipts WHERE status = 'issued'");
  ASSERT_GT(issued, 0);
  // Cell 8 of the totals is the cash in the till, the column that must agree with what billing
  // works out for itself session by session.
  EXPECT_EQ(std::get<std::int64_t>(r.tables[0].totals->at(8).value), expected);
  EXPECT_EQ(r.figures[0].value, issued);
  EXPECT_EQ(r.figures[1].value, m.scalar("SELECT SUM(amount_kobo) FROM lodgements"));
  test::expectMoneyInvariants(m);
}

// The cashier's day received by a third device in several orders: the till
// holds the float and the takings, and only the takings are unbanked.
TEST(CashReportDay, TheFloatIsNotTakingsInEveryOrder) {
  test::MoneyEngine m("DEV-A");
  test::MoneyEngine other("DEV-B");
  test::prepareDay(m, 1);
  test::prepareDay(other, 501);
  boost::asio::io_context io;
  const std::vector<EventEnvelope> day = test::cashiersDay(m, other, io);

  // This device did none of the day's work. What it knows of the day comes through receive()
  // below, so its figures rest on the received events alone.
  test::MoneyEngine device("DEV-R");
  // Set to the first device's time, so that "today" below is the day the events were recorded on;
  // otherwise the report could cover an empty day.
  device.clock.set(m.clock.correctedNow());
  // The engine refers to parts of device and its lambdas capture device by reference, so device
  // has to be declared first and outlive it.
  ReportEngine engine{*device.db, *device.store, device.billing, device.ledger, device.controlPlane,
                      [&] { return device.clock.correctedNow(); }, "DEV-R", [&] { return device.clock.offset(); }};
  const std::string today = localDayOf(device.clock.correctedNow(), engine.utcOffsetMinutes());

  // The orders are lists of positions in day, so the events themselves are not rearranged. The
  // shuffle has a fixed seed, which makes a failing order come back on the next run.
  std::vector<std::size_t> written(day.size());
  std::iota(written.begin(), written.end(), 0);
  std::vector<std::size_t> reversed(written.rbegin(), written.rend());
  std::vector<std::size_t> shuffled = written;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20260304));
  test::ReplayDevice replay{*device.db, *device.runner, *device.store, {"billing", "ledger"}};
  for (const auto& order : {written, reversed, shuffled}) {
    // One device serves the three orders, so it has to drop the day before each replay; otherwise
    // the second and third would meet events already taken in and prove nothing about order.
    replay.forget(day);
    // Handing over one event per call makes the order real: in the reversed run a receipt or a
    // refund can arrive before the opening of the session it belongs to.
    for (std::size_t i : order) device.store->receive({day[i]}, false, "cloud");
    const ReportResult r = engine.run("cash-collected-vs-banked", ReportQuery{today, today});
    // Float 5,000 + cash 6,000 + 3,000 − refund 400 − lodged 3,000.
    EXPECT_EQ(r.figures[2].value, 1060000);
    ASSERT_EQ(r.exceptions.size(), 2u);
    EXPECT_EQ(r.exceptions[1].text, "₦5,600.00 in cash has been taken and not lodged; it is still in the till.");
    test::expectMoneyInvariants(device);
  }
}

struct BriefTest : test::ReportKit {
  // Despite its name this does not include the clinical reports: those hang on a separate flag,
  // which the test of an unnotified case sets on a copy.
  const BriefAccess everything{true, true, "", ""};
  // The last text is the reason given for the missing financial access. The brief works it into
  // its own sentences, so it is written as the tail of one.
  const BriefAccess operationalOnly{true, false, "", "which your role does not carry"};

  static std::vector<std::string> keys(const std::vector<ReportFigure>& figures) {
    std::vector<std::string> out;
    for (const ReportFigure& f : figures) out.push_back(f.key);
    return out;
  }
  static std::vector<std::string> codes(const std::vector<ReportException>& exceptions) {
    std::vector<std::string> out;
    for (const ReportException& e : exceptions) out.push_back(e.code);
    return out;
  }
  // Inserts an approved device with nothing to say it was ever in touch, which is enough to raise
  // device_never_heard. The tests use it as a warning that does not depend on financial access.
  void neverHeardPeer() {
    m.db->prepare("INSERT INTO peers (device_id, role, status) VALUES ('DEV-NEW', 'station', 'approved')").run();
  }
};

// The same day is read with full, operational and no access. What matters is that withheld money
// stays out of every part of the brief: the figures, the attention list and the notes.
TEST_F(BriefTest, WhatEachAccessSees) {
  at("2026-03-04T09:00:00.000Z");
  m.standardCatalogue();
  m.patient("P-1");
  // A float of 0 makes the whole payment takings, so the 150,000 is unbanked cash and raises
  // cash_in_till.
  m.billing.openSession(kCashier, 0);
  m.billing.takePayment("P-1", kCashier, 150000, "cash", std::nullopt);  // provisional: no block here
  neverHeardPeer();

  const DailyBrief full = engine.dailyBrief(everything);
  EXPECT_FALSE(full.refused);
  EXPECT_EQ(full.day, "4 Mar 2026");
  ASSERT_EQ(full.sections.size(), 4u);
  EXPECT_EQ(keys(full.sections[0].figures), (std::vector<std::string>{"new_patients", "visits", "waiting_longest",
                                                                      "left_without_being_seen"}));
  EXPECT_EQ(keys(full.sections[1].figures),
            (std::vector<std::string>{"revenue_kobo", "collected_kobo", "banked_kobo", "in_till_kobo"}));
  EXPECT_EQ(keys(full.sections[2].figures),
            (std::vector<std::string>{"gaps", "voids", "provisional", "outstanding_kobo"}));
  EXPECT_EQ(full.sections[2].covers.substr(0, 40), "Every number this device holds and every");
  EXPECT_EQ(full.sections[3].title, "Devices and sync");
  for (const BriefSection& s : full.sections) EXPECT_EQ(s.refused, "") << s.key;
  EXPECT_EQ(full.figure("collected_kobo")->value, 150000);
  // No entry here is critical, so the order is that of gathering: receipts, then cash, then
  // devices.
  EXPECT_EQ(codes(full.attention), (std::vector<std::string>{"provisional_receipts", "cash_in_till",
                                                             "device_never_heard"}));
  EXPECT_EQ(full.notes, (std::vector<std::string>{"Figures cover 4 Mar 2026 in the facility's clock, counted by when "
                                                  "each record reached the hospital rather than by a machine's own "
                                                  "clock."}));

  const DailyBrief partial = engine.dailyBrief(operationalOnly);
  // A withheld section keeps its place and says why it is empty. Positions 1 and 2 therefore mean
  // the same sections for every reader who may see the brief.
  ASSERT_EQ(partial.sections.size(), 4u);
  EXPECT_EQ(partial.sections[1].refused, "Revenue and cash need reports.financial, which your role does not carry.");
  EXPECT_EQ(partial.sections[2].refused,
            "Receipt continuity and outstanding balances need reports.financial, which your role does not carry.");
  for (int i : {1, 2}) {
    EXPECT_TRUE(partial.sections[static_cast<std::size_t>(i)].figures.empty());
    EXPECT_EQ(partial.sections[static_cast<std::size_t>(i)].covers, "");
  }
  // The lookup returns a null pointer for a figure that is not there, so a withheld sum cannot be
  // mistaken for 0.
  EXPECT_EQ(partial.figure("collected_kobo"), nullptr);
  // The two money warnings of the full brief are gone as well; showing them would tell this reader
  // that cash is unbanked.
  EXPECT_EQ(codes(partial.attention), (std::vector<std::string>{"device_never_heard"}));
  ASSERT_EQ(partial.notes.size(), 2u);
  EXPECT_EQ(partial.notes[1],
            "The financial sections are not shown: they need reports.financial, which your role does not carry.");

  // Operational access is the gate for the whole brief: the first case has the financial right and
  // is still refused. The second has a reason for each missing right, and the refusal must use the
  // operational one, so "nor this" appears nowhere.
  for (const BriefAccess& none : {BriefAccess{false, true, "which your role does not carry", ""},
                                  BriefAccess{false, false, "which your role does not carry", "nor this"}}) {
    const DailyBrief refused = engine.dailyBrief(none);
    EXPECT_EQ(refused.refused, "The daily brief needs reports.operational, which your role does not carry.");
    EXPECT_EQ(refused.day, "4 Mar 2026");
    EXPECT_TRUE(refused.sections.empty());
    EXPECT_TRUE(refused.attention.empty());
    EXPECT_TRUE(refused.notes.empty());
  }
}

// The screens run the brief and the reports on a second, read-only
// connection of the same file: what they show must be what the engine's own
// reports give.
TEST_F(BriefTest, TheReportsOverASecondConnectionThatOnlyReadsGiveWhatTheEnginesGive) {
  at("2026-03-04T09:00:00.000Z");
  m.standardCatalogue();
  m.patient("P-1");
  m.billing.openSession(kCashier, 0);
  m.billing.takePayment("P-1", kCashier, 150000, "cash", std::nullopt);
  neverHeardPeer();
  // With the finance capability alone a report may be refused instead of run. The loop further
  // down accepts that, as long as both engines refuse with the same words.
  capabilities = CapabilitySet::fromNames({"finance"});

  // Declared ahead of the reader that is built over it, so it is destroyed after the reader and
  // the connection stays open for as long as the reader is in use.
  std::unique_ptr<EngineDatabase> second = EngineDatabase::openReader(m.dir / "morvanta.db", Bytes(32, 0x5A));
  ReportReader reader(*second, engine.ground());
  // Compares field by field so that a failure names the section. The size check has to be an
  // ASSERT, since b is indexed by a's count; it leaves this lambda only, and the other access is
  // still compared.
  const auto sameBrief = [](const DailyBrief& a, const DailyBrief& b) {
    EXPECT_EQ(a.refused, b.refused);
    EXPECT_EQ(a.day, b.day);
    ASSERT_EQ(a.sections.size(), b.sections.size());
    for (std::size_t i = 0; i < a.sections.size(); ++i) {
      EXPECT_EQ(a.sections[i].key, b.sections[i].key);
      EXPECT_EQ(a.sections[i].figures, b.sections[i].figures) << a.sections[i].key;
      EXPECT_EQ(a.sections[i].covers, b.sections[i].covers) << a.sections[i].key;
      EXPECT_EQ(a.sections[i].refused, b.sections[i].refused) << a.sections[i].key;
    }
    EXPECT_EQ(a.attention, b.attention);
    EXPECT_EQ(a.notes, b.notes);
  };
  for (const BriefAccess& access : {everything, operationalOnly}) {
    sameBrief(reader.engine().dailyBrief(access), engine.dailyBrief(access));
  }
  const ReportQuery day{"2026-03-04", "2026-03-04"};
  // Going through the engine's own list means a report added later is compared here without a
  // change to this test. The daily brief is left out because it was compared above through its own
  // call.
  for (const ReportDefinition& d : engine.definitions()) {
    if (d.id == "daily-brief") continue;
    std::optional<ReportResult> ours, theirs;
    std::string ourRefusal, theirRefusal;
    // A refusal is an outcome to compare, so it is caught and its text kept. Any other exception
    // is let through and fails the test.
    try {
      ours = engine.run(d.id, day);
    } catch (const ReportRefused& r) {
      ourRefusal = r.what();
    }
    try {
      theirs = reader.engine().run(d.id, day);
    } catch (const ReportRefused& r) {
      theirRefusal = r.what();
    }
    EXPECT_EQ(theirRefusal, ourRefusal) << d.id;
    // Guards the comparisons below: had one engine run and the other refused, reading through the
    // empty optional would be undefined.
    ASSERT_EQ(theirs.has_value(), ours.has_value()) << d.id;
    if (!ours) continue;
    EXPECT_EQ(theirs->tables, ours->tables) << d.id;
    EXPECT_EQ(theirs->figures, ours->figures) << d.id;
    EXPECT_EQ(theirs->exceptions, ours->exceptions) << d.id;
    EXPECT_EQ(theirs->notes, ours->notes) << d.id;
    EXPECT_EQ(theirs->generated, ours->generated) << d.id;
  }
}

TEST_F(BriefTest, AttentionIsCriticalFirstAndTheDayIsTheFacilitys) {
  // 23:30 UTC is already 5 March at the facility.
  at("2026-03-04T23:30:00.000Z");
  m.standardCatalogue();
  m.patient("P-1");
  m.billing.openSession(kCashier, 0);
  m.billing.takePayment("P-1", kCashier, 150000, "cash", std::nullopt);
  // 150,000 was taken on a float of 0 and 140,000 is declared, so the session closes 10,000 short.
  // That is what brings in the critical cash_variance.
  m.billing.closeSession(m.billing.openSessionOf(kCashier.userId)->sessionId, kCashier, 140000, std::nullopt);
  neverHeardPeer();

  // The variance must move to the front because it is critical, while the other three keep the
  // order in which they were gathered.
  const DailyBrief brief = engine.dailyBrief(everything);
  EXPECT_EQ(brief.day, "5 Mar 2026");
  // Receipt continuity's exception is gathered before the cash variance.
  EXPECT_EQ(codes(brief.attention), (std::vector<std::string>{"cash_variance", "provisional_receipts",
                                                              "cash_in_till", "device_never_heard"}));

  // The day before holds none of it.
  at("2026-03-04T22:59:00.000Z");
  // 22:59 UTC is 23:59 on 4 March at the facility, one minute before the day on which the payment
  // was recorded, so the same data must now give 0.
  EXPECT_EQ(engine.dailyBrief(everything).figure("collected_kobo")->value, 0);
}

// The condition lists A00 and the note carries A00.9, so the warning also depends on the broader
// code covering the narrower one.
TEST_F(BriefTest, AnUnnotifiedCaseOfAConditionNotifiedAtOnceNeedsAttention) {
  at("2026-03-04T09:00:00.000Z");
  m.fromPortal("catalog.notifiable_conditions_set", "idsr",
               {{"conditions", Json::array({{{"condition_id", "NC-CHOL"}, {"code", "CHOL"}, {"name", "Cholera"},
                                             {"icd10_codes", Json::array({"A00"})}, {"reporting", "immediate"},
                                             {"active", true}}})},
                {"officer_name", "Dr Eze"}});
  NewEvent note{"clinical.note_written", "note", "N-1",
                Json{{"patient_id", "P-1"}, {"diagnoses", Json::array({{{"icd10_code", "A00.9"}}})}},
                {}, std::nullopt, std::nullopt, std::nullopt};
  // The id is kept because the warning must open this very note, not just count it.
  const std::string written = m.store->append({note}, kCashier).front().eventId();

  BriefAccess clinical = everything;
  clinical.clinical = true;
  const DailyBrief brief = engine.dailyBrief(clinical);
  ASSERT_EQ(codes(brief.attention), (std::vector<std::string>{"idsr_not_notified"}));
  EXPECT_EQ(brief.attention[0].text, "Cholera is notified at once: 1 case diagnosed on these days is not notified.");
  EXPECT_EQ(brief.attention[0].eventIds, std::vector<std::string>{written});
  // Without the clinical reports the brief does not look.
  EXPECT_TRUE(engine.dailyBrief(everything).attention.empty());
}

TEST_F(BriefTest, AQuietDayAndAFailingReport) {
  at("2026-03-04T09:00:00.000Z");
  const DailyBrief quiet = engine.dailyBrief(everything);
  EXPECT_TRUE(quiet.attention.empty());
  // A quiet day shows its figures as zeros. A missing figure would read as a report that did not
  // run, so an empty section fails here.
  for (const BriefSection& s : quiet.sections) {
    EXPECT_FALSE(s.figures.empty()) << s.key;
    for (const ReportFigure& f : s.figures) {
      // This device is always among the devices.
      EXPECT_EQ(f.value, f.key == "devices" ? 1 : 0) << f.key;
    }
  }

  // A charge whose raised time does not read fails outstanding balances, and
  // with it the whole brief.
  m.db->prepare(
         "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, status, "
         "raised_by, raised_at, raised_event_id, updated_at) VALUES ('C-BAD', '', 'P-1', '', 100, 1, '', 'open', "
         "'U-CASH', 'yesterday', 'C-BAD-EV', 'yesterday')")
      .run();
  // Called by hand because the charge went in by plain SQL and not through an event.
  BillingProjector::weighEveryCharge(*m.db);
  EXPECT_ANY_THROW(engine.dailyBrief(everything));
  // Outstanding balances belong to a financial section, which this access does not run, so the bad
  // charge cannot reach the brief.
  EXPECT_NO_THROW(engine.dailyBrief(operationalOnly));
}

}  // namespace
}  // namespace morvanta
