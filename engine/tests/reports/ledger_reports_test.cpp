/*
 * Checks the ledger trial balance and its comparison with the hub through the rows, figures, notes
 * and drill-down event ids the reports return. Tests post journals, or write watermarks and outbox
 * state straight to the database, then run a report by name. The comparison repeats the trial
 * balance's account rows and adds a table of what is outstanding per device: events known of but
 * not held, and this device's own that wait to leave. That count and whether the books balance
 * together decide its note. State builds up within a test, so later expectations rest on earlier
 * posts, syncs and deletions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_kit.h"

namespace morvanta {
namespace {

using test::kCashier;
using Lines = std::vector<JournalLine>;

struct LedgerReportsTest : test::ReportKit {
  // A single day, though the trial balance does not narrow to it: the tests expect its period to
  // read "Everything posted".
  ReportQuery query{"2026-03-04", "2026-03-04"};

  // The source also forms the cause id, so journals posted under different sources have different
  // causes. The returned event id is what a report cell should drill to.
  std::string post(const Lines& lines, const std::string& source) {
    return m.ledger.postJournal(kCashier, "CAUSE-" + source, lines, "Receipt", source, "receipt.issued")->eventId();
  }
  ReportResult vsHub() { return engine.run("ledger-vs-hub", query); }
  // Found by position, after the accounts table; at() throws if the report returns fewer tables.
  static const ReportTable& outstanding(const ReportResult& r) { return r.tables.at(1); }
};

TEST_F(LedgerReportsTest, AnEmptyLedgerBalances) {
  const ReportResult r = engine.run("ledger-trial-balance", query);
  EXPECT_TRUE(r.rows().empty());
  EXPECT_EQ(r.first()->empty, "Nothing has been posted yet.");
  EXPECT_EQ(figure(r, "total_debit_kobo").value, 0);
  EXPECT_EQ(formatFigure(figure(r, "total_credit_kobo")), "₦0.00");
  EXPECT_EQ(r.notes, (std::vector<std::string>{"Balanced: debits equal credits."}));
  EXPECT_EQ(r.period, "Everything posted");
  EXPECT_EQ(r.parameters, (OrderedTexts{{"Through", "everything posted"}}));
}

TEST_F(LedgerReportsTest, RowsDrillToTheJournalsOfTheirAccount) {
  const std::string first = post({{"1000", 50000, 0}, {"4100", 0, 50000}}, "R-1");
  const std::string second = post({{"1000", 20000, 0}, {"4100", 0, 20000}}, "R-2");
  // Cash in and out again: no row, and so nothing in the totals.
  const std::string banked = post({{"1100", 70000, 0}, {"1000", 0, 70000}}, "R-3");

  const ReportResult r = engine.run("ledger-trial-balance", query);
  std::vector<std::string> keys;
  for (const ReportRow& row : r.rows()) keys.push_back(row.key);
  // Account 1000 takes in 50000 and 20000 and pays out 70000. Its balance is zero, so just two
  // accounts are left.
  EXPECT_EQ(keys, (std::vector<std::string>{"1100", "4100"}));
  const ReportRow& revenue = r.rows()[1];
  EXPECT_EQ(revenue.cells[2], (ReportCell{std::string("credit"), {}}));
  EXPECT_EQ(number(revenue.cells[4]), 70000);
  EXPECT_EQ(number(revenue.cells[5]), 70000);
  std::vector<std::string> drilled = revenue.cells[5].eventIds;
  // Both sides are sorted because the order of the events in a cell is not part of what is
  // checked.
  std::ranges::sort(drilled);
  std::vector<std::string> expected{first, second};
  std::ranges::sort(expected);
  EXPECT_EQ(drilled, expected);
  EXPECT_EQ(r.rows()[0].cells[3].eventIds, (std::vector<std::string>{banked}));
  EXPECT_EQ(*r.totals(), (std::vector<ReportCell>{{std::string("Total"), {}}, {}, {}, {std::int64_t{70000}, {}},
                                                  {std::int64_t{70000}, {}}, {}}));
  // The totals are the sums of the rows shown.
  for (std::size_t column : {3u, 4u}) {
    std::int64_t sum = 0;
    for (const ReportRow& row : r.rows()) sum += number(row.cells[column]);
    EXPECT_EQ(sum, number(r.totals()->at(column))) << column;
  }
  EXPECT_EQ(figure(r, "total_debit_kobo").value, 70000);

  const ReportResult hub = vsHub();
  EXPECT_EQ(hub.tables.at(0).key, "accounts");
  EXPECT_EQ(hub.tables.at(0).title, "Balance per account");
  EXPECT_EQ(hub.tables.at(0).rows, r.rows());
}

TEST_F(LedgerReportsTest, WhatThisTierHasNotReceived) {
  const std::string like = post({{"1000", 100, 0}, {"4100", 0, 100}}, "R-1");
  allSynced();
  {
    const ReportResult r = vsHub();
    EXPECT_TRUE(outstanding(r).rows.empty());
    EXPECT_EQ(outstanding(r).empty, "Nothing is outstanding: this tier holds every event it knows of.");
    EXPECT_EQ(figure(r, "outstanding_events").value, 0);
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "Reconciled: this tier holds every event it knows of, so its ledger and the other tier's "
                           "are the same journals and must agree to the kobo."}));
  }
  // 120 known from one device, 118 held; more held than known from another.
  m.db->transaction([&] {
    // DEV-F lacks 120 - 118 = 2. DEV-G holds 7 against a watermark of 5, which must give no row
    // rather than -2. DEV-H holds nothing against 1, so it lacks 1.
    for (int seq = 1; seq <= 118; ++seq) heldFrom("DEV-F", seq, like);
    for (int seq = 1; seq <= 7; ++seq) heldFrom("DEV-G", seq, like);
  });
  m.db->exec("INSERT INTO watermarks (device_id, last_seq, updated_at) VALUES ('DEV-F', 120, 'x'), "
             "('DEV-G', 5, 'x'), ('DEV-H', 1, 'x')");
  // Three of this device's events wait to leave.
  for (int i = 0; i < 3; ++i) logged("probe.seen", "2026-03-04T10:00:00.000Z");
  // Read after the three events are logged. The row expects this number, then the same plus 3,
  // then 3, so the last cell is the difference of the two before it.
  const std::int64_t own = m.store->ownMaxSeq();

  const ReportResult r = vsHub();
  const ReportTable& t = outstanding(r);
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0].cells, (std::vector<ReportCell>{{std::string("DEV-A (this device)"), {}},
                                                      {own, {}},
                                                      {own + 3, {}},
                                                      {std::int64_t{3}, {}}}));
  EXPECT_EQ(t.rows[1].key, "DEV-F");
  EXPECT_EQ(number(t.rows[1].cells[3]), 2);
  EXPECT_EQ(number(t.rows[1].cells[2]), 120);
  EXPECT_EQ(t.rows[2].key, "DEV-H");
  // 3 of this device's own, 2 from DEV-F and 1 from DEV-H.
  EXPECT_EQ(number(t.totals->at(3)), 6);
  EXPECT_EQ(figure(r, "outstanding_events").value, 6);
  EXPECT_EQ(r.notes.at(0),
            "Not reconciled: 6 events are outstanding, so the two ledgers may differ by those journals until they "
            "arrive.");

  // Exactly one outstanding; then none, but the books do not balance.
  allSynced();
  // With this device synced and DEV-F's watermark gone, DEV-H's single event is left, which brings
  // out the singular wording.
  m.db->exec("DELETE FROM watermarks WHERE device_id = 'DEV-F'");
  EXPECT_EQ(vsHub().notes.at(0),
            "Not reconciled: 1 event is outstanding, so the two ledgers may differ by those journals until they "
            "arrive.");
  m.db->exec("DELETE FROM watermarks WHERE device_id = 'DEV-H'");
  // Puts a debit of 99 against a credit of 100 behind the ledger's back. Nothing is outstanding
  // any more, so the imbalance alone must keep the note at "Not reconciled".
  m.db->exec("UPDATE journal_lines SET debit_kobo = 99 WHERE account_code = '1000'");
  const ReportResult unbalanced = vsHub();
  EXPECT_EQ(unbalanced.notes.at(0),
            "Not reconciled: 0 events are outstanding, so the two ledgers may differ by those journals until they "
            "arrive.");
  EXPECT_EQ(engine.run("ledger-trial-balance", query).notes.at(0),
            "The ledger does not balance, which cannot happen through a posting; report this.");
}

TEST_F(LedgerReportsTest, AWatermarkFarBeyondWhatIsHeldIsCapped) {
  m.db->exec("INSERT INTO watermarks (device_id, last_seq, updated_at) VALUES ('DEV-F', 9223372036854775807, 'x')");
  // The cap is 2^40. The cast comes before the shift because a 32-bit int cannot be shifted by 40.
  EXPECT_EQ(figure(vsHub(), "outstanding_events").value, std::int64_t{1} << 40);
}

TEST_F(LedgerReportsTest, ADeviceWithSomeKindsOfRecordCountsNothing) {
  // Replaced after the engine was built; the engine must see the new set on its next run.
  capabilities = CapabilitySet{Capability::reception, Capability::finance};
  post({{"1000", 100, 0}, {"4100", 0, 100}}, "R-1");
  m.db->exec("INSERT INTO watermarks (device_id, last_seq, updated_at) VALUES ('DEV-F', 120, 'x')");
  const ReportResult r = vsHub();
  EXPECT_TRUE(outstanding(r).rows.empty());
  EXPECT_EQ(outstanding(r).empty,
            "Not counted on this device: it holds only some kinds of record, so what it lacks cannot be told from what "
            "it never receives.");
  // The totals row is still there, at zero, when the table has no device rows.
  EXPECT_EQ(number(outstanding(r).totals->at(3)), 0);
  EXPECT_EQ(figure(r, "outstanding_events").value, 0);
  EXPECT_EQ(r.notes, (std::vector<std::string>{"Not reconciled here: this device holds only some kinds of record. Run "
                                               "this report on the hub or on a device that holds every kind."}));
  // The account balances are still shown; just the counting of outstanding events is withheld.
  EXPECT_EQ(r.tables.at(0).rows.size(), 2u);

  // Read at each run: given every kind, the same device counts.
  capabilities = everyCapability();
  // 120 from DEV-F, of which none is held, and the one journal posted here that has not yet left.
  EXPECT_EQ(figure(vsHub(), "outstanding_events").value, 120 + 1);
}

TEST_F(LedgerReportsTest, AFormerHubsRelinquishedRelayRowsDoNotWaitToLeave) {
  at("2026-03-04T12:00:00.000Z");
  for (int i = 0; i < 50; ++i) m.fromPortal("probe.relayed", "R-" + std::to_string(i), {{"n", i}});
  m.store->enqueueForeignBacklog(std::nullopt);
  // Backdates the queue by three hours against the clock set above, so the relayed rows are old as
  // well as many.
  m.db->exec("UPDATE outbox SET created_at = '2026-03-04T09:00:00.000Z'");
  // Taken while the 50 relay rows are queued. The figure must be the same after they are
  // relinquished and after they are requeued, so relay work does not count as outstanding.
  const std::int64_t behindBefore = figure(vsHub(), "outstanding_events").value;
  EXPECT_EQ(m.store->relinquishForeignRelay(), 50);

  const ReportResult devices = engine.run("devices-and-sync", ReportQuery{});
  EXPECT_EQ(figure(devices, "outbox_depth").value, 0);
  EXPECT_EQ(m.store->outboxDepth(), 0);
  EXPECT_TRUE(devices.exceptions.empty());
  EXPECT_EQ(figure(vsHub(), "outstanding_events").value, behindBefore);

  // The hub again: requeued, they wait to leave it.
  EXPECT_EQ(m.store->enqueueForeignBacklog(std::nullopt), 50);
  const ReportResult hub = engine.run("devices-and-sync", ReportQuery{});
  EXPECT_EQ(figure(hub, "outbox_depth").value, 50);
  ASSERT_FALSE(hub.exceptions.empty());
  EXPECT_EQ(hub.exceptions[0].code, "unsynced_events");
  EXPECT_EQ(figure(vsHub(), "outstanding_events").value, behindBefore);
}

}  // namespace
}  // namespace morvanta
