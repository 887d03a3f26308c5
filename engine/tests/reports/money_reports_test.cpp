// Revenue by service line, outstanding balances, the discounts waiting for
// an authoriser and receipt continuity, over billing rows as they stand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "billing/billing_projector.h"
#include "core/money.h"
#include "report_kit.h"
#include "reports/report_engine.h"
#include "visits/local_day.h"

namespace morvanta {
namespace {

using test::kCashier;

// Holds an engine over a money database whose rows the tests write directly. The engine is given
// references into m, so m must stay declared before it. The time and the clock offset are passed
// as callables and read from m.clock when called.
struct MoneyReportsTest : ::testing::Test {
  test::MoneyEngine m;
  ReportEngine engine{*m.db,
                      *m.store,
                      m.billing,
                      m.ledger,
                      m.controlPlane,
                      [this] { return m.clock.correctedNow(); },
                      "DEV-A",
                      [this] { return m.clock.offset(); }};

  void SetUp() override {
    // "lab" and "laboratory" are different module codes with the same label, which lets the
    // revenue test show that rows are grouped by code and not by label.
    m.service("SVC-LAB", "Malaria RDT", "lab");
    m.service("SVC-FBC", "Full blood count", "laboratory");
    m.service("SVC-CONS", "Consultation", "consultation");
  }
  // A charge row as billing stores it; its raised event is "<id>-EV".
  void charge(const std::string& id, const std::string& patient, const std::string& service, std::int64_t price,
              std::int64_t quantity, const std::string& raisedAt, const std::string& status = "open") {
    // Written past the projector, so nothing checks the row or derives anything from it. raisedAt
    // is bound twice, for raised_at and updated_at.
    m.db->prepare(
          "INSERT INTO charges (charge_id, visit_id, patient_id, service_id, price_kobo, quantity, description, "
          "status, raised_by, raised_at, raised_event_id, updated_at) VALUES (?, '', ?, ?, ?, ?, '', ?, 'U-CASH', ?, "
          "?, ?)")
        .bindAll(id, patient, service, price, quantity, status, raisedAt, id + "-EV", raisedAt)
        .run();
  }
  // The applied event is "<id>-EV". The authorising event is separate and may be absent even when
  // the status is "authorised".
  void discount(const std::string& id, const std::string& chargeId, std::int64_t amount, const std::string& status,
                const std::string& appliedAt, const std::optional<std::string>& authorisedEvent = std::nullopt) {
    m.db->prepare(
          "INSERT INTO discounts (discount_id, charge_id, amount_kobo, reason, status, applied_by, applied_at, "
          "applied_event_id, authorised_event_id) VALUES (?, ?, ?, 'Hardship', ?, 'U-CASH', ?, ?, ?)")
        .bindAll(id, chargeId, amount, status, appliedAt, id + "-EV", authorisedEvent)
        .run();
  }
  // Money the patient paid and left on the account.
  void credit(const std::string& id, const std::string& patient, std::int64_t unallocated) {
    // The whole amount is unallocated, so all of it counts as the patient's credit.
    m.db->prepare(
          "INSERT INTO receipts (receipt_id, receipt_number, patient_id, method, amount_kobo, unallocated_kobo, "
          "status, issued_by, issued_at, issued_at_device, issued_event_id) VALUES (?, ?, ?, 'cash', ?, ?, 'issued', "
          "'U-CASH', '2026-03-01T09:00:00.000Z', '2026-03-01T09:00:00.000Z', ?)")
        .bindAll(id, "MVH-R-" + id, patient, unallocated, unallocated, id + "-EV")
        .run();
  }
  // Throws if the cell holds no integer, so a cell of the wrong type fails the test instead of
  // reading as zero.
  static std::int64_t kobo(const ReportCell& cell) { return std::get<std::int64_t>(cell.value); }
  // Gives "" for a cell that holds no string, so an empty cell and a numeric one look alike here.
  static std::string text(const ReportCell& cell) {
    return std::holds_alternative<std::string>(cell.value) ? std::get<std::string>(cell.value) : "";
  }
  ReportResult revenue(const std::string& from, const std::string& to) {
    return engine.run("revenue-by-service-line", ReportQuery{from, to});
  }
  // Every reading is checked against the daily brief's: the same figures,
  // read without the rows.
  ReportResult outstanding(const std::string& asAt) {
    // The rows were written past the projector: list what they leave owed.
    BillingProjector::weighEveryCharge(*m.db);
    // Both ends are the same day; the report shows it as a single "As at" date.
    const ReportQuery query{asAt, asAt};
    ReportResult r = engine.run("outstanding-balances", query);
    const ReportResult brief = engine.outstandingFigures(engine.definition("outstanding-balances"), query);
    EXPECT_EQ(brief.figures, r.figures);
    EXPECT_EQ(brief.parameters, r.parameters);
    EXPECT_EQ(brief.period, r.period);
    EXPECT_TRUE(brief.tables.empty());
    return r;
  }
  // Row key to its owed amount and the bucket (column index 3–6) it sits in.
  std::map<std::string, std::pair<std::int64_t, int>> owedByPatient(const ReportResult& r) {
    std::map<std::string, std::pair<std::int64_t, int>> out;
    for (const ReportRow& row : r.rows()) {
      // Stays -1 when no bucket holds money. If several did, the oldest would win, since the loop
      // runs from current to over 90 days; the ageing test gives each patient one charge, so one
      // bucket.
      int bucket = -1;
      for (int c = 3; c <= 6; ++c) {
        if (kobo(row.cells[static_cast<std::size_t>(c)]) != 0) bucket = c;
      }
      out[row.key] = {kobo(row.cells[8]), bucket};
    }
    return out;
  }
};

TEST(ServiceLineLabel, ByExactModuleCode) {
  // Matching is on the whole code, case and spaces included: "Lab", " pharmacy" and the plural
  // "procedures" all fall to "Other", as does an empty code.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"consultation", "Consultation"}, {"lab", "Laboratory"},          {"laboratory", "Laboratory"},
      {"radiology", "Radiology"},       {"imaging", "Radiology"},       {"pharmacy", "Pharmacy"},
      {"procedure", "Procedures"},      {"theatre", "Procedures"},      {"ward", "Wards and beds"},
      {"admission", "Wards and beds"},  {"other", "Other"},             {"Lab", "Other"},
      {"", "Other"},                    {"procedures", "Other"},        {" pharmacy", "Other"},
  };
  for (const auto& [code, label] : cases) EXPECT_EQ(serviceLineLabel(code), label) << code;
}

TEST_F(MoneyReportsTest, RevenueGroupsTheOpenChargesOfThePeriodByModuleThenDepartment) {
  // The facility's day 7 March runs from 6 March 23:00 UTC to 7 March 23:00.
  charge("C-LAB", "P-1", "SVC-LAB", 150000, 2, "2026-03-06T23:00:00.000Z");   // local midnight: inside
  // One millisecond before 23:00 UTC, so 23:59:59.999 local time and still inside. C-NEXT, a
  // millisecond later, falls on the next day.
  charge("C-FBC", "P-1", "SVC-FBC", 250000, 1, "2026-03-07T22:59:59.999Z");   // late on the last day
  charge("C-CONS", "P-2", "SVC-CONS", 500000, 1, "2026-03-07T10:00:00.000Z");
  // Counts under "other" at 70000 × 3 = 210000, because a service the catalogue lacks has no
  // module to group by.
  charge("C-GONE", "P-2", "SVC-NONE", 70000, 3, "2026-03-07T11:00:00.000Z");  // not in the catalogue
  charge("C-NEXT", "P-2", "SVC-CONS", 500000, 1, "2026-03-07T23:00:00.000Z"); // next local day
  // 23:59:59.999 local time on 6 March, so just too early.
  charge("C-BEFORE", "P-2", "SVC-CONS", 500000, 1, "2026-03-06T22:59:59.999Z");
  charge("C-CANC", "P-2", "SVC-CONS", 500000, 1, "2026-03-07T10:00:00.000Z", "cancelled");
  charge("C-SUPP", "P-2", "SVC-CONS", 500000, 1, "2026-03-07T10:00:00.000Z", "suppressed");
  // An empty service id is treated differently from an unknown one: this 900000 appears in no row
  // and in no total.
  charge("C-NOSVC", "P-2", "", 900000, 1, "2026-03-07T10:00:00.000Z");
  discount("D-AUTH", "C-CONS", 50000, "authorised", "2026-03-07T10:05:00.000Z", "D-AUTH-OK");
  // Still reduces revenue like any authorised discount; its cell drills to the applied event in
  // place of the authorising one.
  discount("D-AUTH2", "C-CONS", 10000, "authorised", "2026-03-07T10:06:00.000Z");  // no authorising event held
  discount("D-PEND", "C-FBC", 20000, "pending", "2026-03-07T12:00:00.000Z");
  // With no applied time it is left out entirely: the "lab" row expects no discount and no
  // discount event, although the status is "authorised".
  discount("D-LATE", "C-LAB", 99999, "authorised", "", "D-LATE-OK");  // known only from its authorisation
  // Goes with its cancelled charge, so it must not lower the consultation row.
  discount("D-CANC", "C-CANC", 30000, "authorised", "2026-03-07T10:05:00.000Z", "D-CANC-OK");

  const ReportResult r = revenue("2026-03-07", "2026-03-07");
  EXPECT_EQ(r.name, "revenue-by-service-line");
  EXPECT_EQ(r.period, "7 Mar 2026");
  EXPECT_EQ(r.parameters, (OrderedTexts{{"Day", "7 Mar 2026"}}));
  ASSERT_EQ(r.tables.size(), 1u);
  const ReportTable& t = r.tables[0];
  EXPECT_EQ(t.title, "Revenue by service line");
  // Whole keys sorted as text, so "|" after "lab" sorts behind "laboratory";
  // the department is empty, since the catalogue gives none.
  std::vector<std::string> keys;
  for (const ReportRow& row : t.rows) keys.push_back(row.key);
  // "|" has a higher character code than any letter, hence "laboratory|" before "lab|".
  EXPECT_EQ(keys, (std::vector<std::string>{"consultation|", "laboratory|", "lab|", "other|"}));
  struct Expected {
    std::string label;
    std::int64_t charges, gross, discounts, pending, net;
    std::vector<std::string> chargeEvents, discountEvents;
  };
  // Net is gross less the authorised discounts: 500000 - (50000 + 10000) = 440000. The pending
  // 20000 on C-FBC is shown but not subtracted, so that row's net stays 250000.
  const std::vector<Expected> expected = {
      {"Consultation", 1, 500000, 60000, 0, 440000, {"C-CONS-EV"}, {"D-AUTH-OK", "D-AUTH2-EV"}},
      {"Laboratory", 1, 250000, 0, 20000, 250000, {"C-FBC-EV"}, {"D-PEND-EV"}},
      {"Laboratory", 1, 300000, 0, 0, 300000, {"C-LAB-EV"}, {}},
      {"Other", 1, 210000, 0, 0, 210000, {"C-GONE-EV"}, {}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& c = t.rows[i].cells;
    const Expected& e = expected[i];
    EXPECT_EQ(text(c[0]), e.label) << i;
    EXPECT_EQ(text(c[1]), "") << i;
    EXPECT_EQ(c[2], (ReportCell{e.charges, e.chargeEvents})) << i;
    EXPECT_EQ(c[3], (ReportCell{e.gross, e.chargeEvents})) << i;
    // Pending discounts' events are listed here too, so the second row has an amount of 0 and
    // still drills to D-PEND-EV.
    EXPECT_EQ(c[4], (ReportCell{e.discounts, e.discountEvents})) << i;
    // The pending cell has no events of its own; they are in the discounts cell.
    EXPECT_EQ(c[5], (ReportCell{e.pending, {}})) << i;
    EXPECT_EQ(c[6], (ReportCell{e.net, e.chargeEvents})) << i;
  }
  // In the order of the rows shown, not the order in which the charges were inserted.
  const std::vector<std::string> all = {"C-CONS-EV", "C-FBC-EV", "C-LAB-EV", "C-GONE-EV"};
  ASSERT_TRUE(t.totals);
  // Gross is 500000 + 250000 + 300000 + 210000 = 1260000, and less the 60000 authorised gives
  // 1200000. The discount events follow row order as well, with the pending one included.
  EXPECT_EQ(*t.totals, (std::vector<ReportCell>{{std::string("Total"), {}},
                                                {},
                                                {std::int64_t{4}, all},
                                                {std::int64_t{1260000}, all},
                                                {std::int64_t{60000}, {"D-AUTH-OK", "D-AUTH2-EV", "D-PEND-EV"}},
                                                {std::int64_t{20000}, {}},
                                                {std::int64_t{1200000}, all}}));
  ASSERT_EQ(r.figures.size(), 1u);
  EXPECT_EQ(r.figures[0], (ReportFigure{"revenue_kobo", "Revenue raised", 1200000, ReportColumnType::money, all,
                                        "after ₦600.00 of discounts"}));
  EXPECT_TRUE(r.exceptions.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"This is revenue earned at the price charged, not money received; "
                                               "money received is in Cash collected against cash banked."}));

  // A department splits a module's row; a later cancellation drops a charge from past days.
  m.fromPortal("catalog.service_upserted", "SVC-CONS",
               {{"service_id", "SVC-CONS"}, {"code", "SVC-CONS"}, {"name", "Consultation"},
                {"module", "consultation"}, {"department", "GOPD"}, {"active", true}});
  // C-LAB is the sole charge under "lab", so its row must disappear rather than stay at zero. The
  // new department changes the consultation key without touching the charge itself.
  m.db->exec("UPDATE charges SET status = 'cancelled' WHERE charge_id = 'C-LAB'");
  const ReportResult again = revenue("2026-03-07", "2026-03-07");
  keys.clear();
  for (const ReportRow& row : again.rows()) keys.push_back(row.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"consultation|GOPD", "laboratory|", "other|"}));
  EXPECT_EQ(text(again.rows()[0].cells[1]), "GOPD");
}

TEST_F(MoneyReportsTest, RevenueOfAnEmptyPeriodAndOfOnlyPendingDiscounts) {
  const ReportResult none = revenue("2026-03-01", "2026-03-31");
  EXPECT_TRUE(none.rows().empty());
  EXPECT_EQ(none.tables[0].empty, "No charge was raised on these days.");
  EXPECT_EQ(none.figures[0].value, 0);
  // The note speaks of discounts that lowered the figure, so it is empty when there are none.
  EXPECT_EQ(none.figures[0].note, "");
  EXPECT_TRUE(none.figures[0].eventIds.empty());
  // A range is shown as From and To; a single day gets one "Day" parameter instead.
  EXPECT_EQ(none.parameters, (OrderedTexts{{"From", "1 Mar 2026"}, {"To", "31 Mar 2026"}}));
  EXPECT_EQ(formatFigure(none.figures[0]), "₦0.00");

  charge("C-1", "P-1", "SVC-CONS", 500000, 1, "2026-03-07T10:00:00.000Z");
  discount("D-1", "C-1", 100000, "pending", "2026-03-07T10:01:00.000Z");
  const ReportResult pending = revenue("2026-03-07", "2026-03-07");
  EXPECT_EQ(kobo(pending.rows()[0].cells[3]), 500000);
  EXPECT_EQ(kobo(pending.rows()[0].cells[5]), 100000);
  // The pending 100000 leaves both net and the headline at 500000, and the note stays empty.
  EXPECT_EQ(kobo(pending.rows()[0].cells[6]), 500000);
  EXPECT_EQ(pending.figures[0].value, 500000);
  EXPECT_EQ(pending.figures[0].note, "");
}

TEST_F(MoneyReportsTest, OutstandingAgesEachItemFromNoonUtcOfTheAsAtDay) {
  // As at 10 April 2026: noon UTC is 2026-04-10T12:00:00Z.
  struct Case {
    std::string patient, raisedAt;
    // Doubles as the column index in the report row, which is why it starts at 3.
    int bucket;  // 3 current, 4 31–60, 5 61–90, 6 over 90
  };
  // Age is counted in whole days, with the remainder dropped. P-A at 30 days 23 hours is still
  // current, and one millisecond separates P-H in 61–90 from P-F in over 90.
  const std::vector<Case> cases = {
      {"P-A", "2026-03-10T13:00:00.000Z", 3},  // 30 days 23 hours
      {"P-B", "2026-03-10T12:00:00.000Z", 4},  // exactly 31 days
      {"P-C", "2026-02-09T12:00:00.000Z", 4},  // 60 days
      {"P-D", "2026-02-08T12:00:00.000Z", 5},  // 61 days
      {"P-E", "2026-01-10T12:00:00.000Z", 5},  // exactly 90 days
      {"P-F", "2026-01-09T12:00:00.000Z", 6},  // 91 days
      {"P-G", "2026-04-20T08:00:00.000Z", 3},  // after the as-at day: current
      {"P-H", "2026-01-09T12:00:00.001Z", 5},  // 90 days and a little: truncated
  };
  // Each patient gets a different price, from 1000 upwards, so an amount given to the wrong
  // patient would show.
  std::int64_t price = 1000;
  std::map<std::string, std::int64_t> prices;
  for (const Case& c : cases) {
    charge("C-" + c.patient, c.patient, "SVC-CONS", price, 1, c.raisedAt);
    prices[c.patient] = price++;
  }
  const auto owed = owedByPatient(outstanding("2026-04-10"));
  for (const Case& c : cases) {
    EXPECT_EQ(owed.at(c.patient), std::make_pair(prices[c.patient], c.bucket)) << c.patient << " " << c.raisedAt;
  }
}

TEST_F(MoneyReportsTest, OutstandingSetsCreditAgainstWhatIsOwed) {
  m.patient("P-1");
  // The stray spaces must not reach the report, which expects "Ada Okafor".
  m.db->exec("UPDATE patients SET other_names = ' Ada', surname = 'Okafor ' WHERE patient_id = 'P-1'");
  // 23:30 UTC is 00:30 local time on 2 March, so the oldest date shown is the local day and not
  // the UTC one.
  charge("C-1a", "P-1", "SVC-CONS", 500000, 2, "2026-03-01T23:30:00.000Z");  // local day 2 March
  charge("C-1b", "P-1", "SVC-CONS", 100000, 1, "2026-03-05T10:00:00.000Z");
  discount("D-1", "C-1a", 100000, "authorised", "2026-03-02T10:00:00.000Z", "D-1-OK");
  discount("D-1p", "C-1b", 100000, "pending", "2026-03-05T10:00:00.000Z");  // reduces nothing
  credit("R-1", "P-1", 200000);
  charge("C-2", "P-2", "SVC-CONS", 300000, 1, "2026-03-05T10:00:00.000Z");  // covered by credit
  // Exactly covers C-2. A balance of zero gives no row, and P-3's credit without a charge gives
  // none either.
  credit("R-2", "P-2", 300000);
  credit("R-3", "P-3", 50000);  // credit, nothing charged
  // No patient record exists for P-4, so the number cell falls back to the patient id and the name
  // is empty.
  charge("C-4", "P-4", "SVC-CONS", 1, 1, "2026-03-05T10:00:00.000Z");  // owes 1 kobo; not on this device
  charge("C-5", "P-5", "SVC-CONS", 500000, 1, "2026-03-05T10:00:00.000Z", "cancelled");
  charge("C-6", "P-6", "SVC-CONS", 1, 1, "2026-03-05T10:00:00.000Z");  // equal to P-4
  // A charge without a raised time is not counted as owed, so P-7 has no row despite the 500000.
  charge("C-7", "P-7", "SVC-CONS", 500000, 1, "");  // known only from a later event

  const ReportResult r = outstanding("2026-03-10");
  EXPECT_EQ(r.parameters, (OrderedTexts{{"As at", "10 Mar 2026"}}));
  EXPECT_EQ(r.period, "As at 10 Mar 2026");
  ASSERT_EQ(r.rows().size(), 3u);
  EXPECT_EQ(r.rows()[0].key, "P-1");
  // P-1 comes first because it owes the most; P-4 and P-6 each owe 1 kobo, so the id decides.
  EXPECT_EQ(r.rows()[1].key, "P-4");  // equal amounts by patient id
  EXPECT_EQ(r.rows()[2].key, "P-6");
  const auto& ada = r.rows()[0].cells;
  EXPECT_EQ(text(ada[0]), "MVH/26/00001");
  EXPECT_EQ(text(ada[1]), "Ada Okafor");
  EXPECT_EQ(text(ada[2]), "2026-03-02");
  EXPECT_EQ(formatCell(ada[2], r.tables[0].columns[2], 60), "2 Mar 2026");
  // 500000 × 2 less the authorised 100000, plus 100000 from C-1b, gives 1000000. The buckets show
  // what is owed before credit; credit has its own column, and 1000000 - 200000 leaves 800000.
  EXPECT_EQ(kobo(ada[3]), 1000000);
  EXPECT_EQ(kobo(ada[7]), 200000);
  EXPECT_EQ(kobo(ada[8]), 800000);
  // The owed cell drills to the same events, in the same order, as the patient's billing account.
  EXPECT_EQ(ada[8].eventIds, m.billing.account("P-1").eventIds);
  EXPECT_EQ(text(r.rows()[1].cells[0]), "P-4");
  EXPECT_EQ(text(r.rows()[1].cells[1]), "");
  EXPECT_EQ(r.tables[0].columns[4].label, "31–60 days");
  EXPECT_EQ(r.tables[0].columns[5].label, "61–90 days");

  const auto& totals = *r.totals();
  EXPECT_EQ(text(totals[0]), "3 patients");
  // P-1's 1000000 and 1 kobo each from P-4 and P-6. P-2's 300000 and its credit are in no total,
  // because P-2 has no row.
  EXPECT_EQ(kobo(totals[3]), 1000002);
  EXPECT_EQ(kobo(totals[7]), 200000);
  EXPECT_EQ(kobo(totals[8]), 800002);
  // Stops one short of the end: the owed total in the last column is the one total that carries
  // events.
  for (std::size_t i = 0; i + 1 < totals.size(); ++i) EXPECT_TRUE(totals[i].eventIds.empty()) << i;
  EXPECT_EQ(totals[8].eventIds, r.figures[0].eventIds);
  EXPECT_EQ(r.figures[0].value, 800002);
  EXPECT_EQ(r.figures[0].note, "across 3 patients");

  // One patient, then nobody.
  m.db->exec("UPDATE charges SET status = 'cancelled' WHERE charge_id IN ('C-4', 'C-6')");
  const ReportResult one = outstanding("2026-03-10");
  EXPECT_EQ(text((*one.totals())[0]), "1 patient");
  EXPECT_EQ(one.figures[0].note, "across 1 patient");
  // Leaves P-1 with C-1b's 100000 against a credit of 200000. The account is in credit, so the
  // list becomes empty rather than showing a negative amount.
  m.db->exec("UPDATE charges SET status = 'cancelled' WHERE charge_id = 'C-1a'");
  const ReportResult nobody = outstanding("2026-03-10");
  EXPECT_TRUE(nobody.rows().empty());
  EXPECT_EQ(nobody.tables[0].empty, "No patient owes anything.");
  EXPECT_EQ(text((*nobody.totals())[0]), "0 patients");
  EXPECT_EQ(nobody.figures[0].note, "nobody owes anything");
  EXPECT_TRUE(nobody.figures[0].eventIds.empty());
}

TEST_F(MoneyReportsTest, PendingDiscountsAreOneExceptionWithTheirAppliedEventsInOrder) {
  EXPECT_TRUE(engine.discountExceptions().empty());
  charge("C-1", "P-1", "SVC-CONS", 5000000, 1, "2026-03-07T10:00:00.000Z");
  discount("D-B", "C-1", 125050, "pending", "2026-03-07T10:02:00.000Z");
  // Has no applied time, so it is in neither the count, the sum nor the events.
  discount("D-X", "C-1", 999, "pending", "");  // known only from its authorisation
  discount("D-Y", "C-1", 999, "authorised", "2026-03-07T10:00:00.000Z");
  const std::vector<ReportException> one = engine.discountExceptions();
  ASSERT_EQ(one.size(), 1u);
  // 125050 kobo is ₦1,250.50, which is D-B alone. D-Y is left out because it is already
  // authorised.
  EXPECT_EQ(one[0], (ReportException{"pending_discounts", ReportSeverity::high, "Discounts waiting for an authoriser",
                                     "1 discount totalling ₦1,250.50 are applied and not yet authorised; they "
                                     "reduce nothing until they are.",
                                     {"D-B-EV"}}));
  // Inserted last but applied a minute before D-B, so its event must come first. Its amount
  // exceeds the charge's 5000000, and the total still takes it whole: 100000000 + 125050 =
  // 100125050 kobo.
  discount("D-A", "C-1", 100000000, "pending", "2026-03-07T10:01:00.000Z");
  const std::vector<ReportException> two = engine.discountExceptions();
  EXPECT_EQ(two[0].text, "2 discounts totalling ₦1,001,250.50 are applied and not yet authorised; they reduce "
                         "nothing until they are.");
  EXPECT_EQ(two[0].eventIds, (std::vector<std::string>{"D-A-EV", "D-B-EV"}));
}

// A day at two tills through the real services: the reports agree with the
// books and with each patient's account.
TEST(MoneyReportsDay, RevenueAgreesWithTheBooksAndOwedWithTheAccounts) {
  test::TwoTillDay d;
  test::MoneyEngine& m = d.m;
  ReportEngine& engine = d.engine;
  const std::string day = d.today();

  const ReportResult revenue = engine.run("revenue-by-service-line", ReportQuery{day, day});
  // Net revenue from the books: the balances of accounts starting with 4, less account 5100.
  // Setting 5100 against them makes the sum comparable with the report's figure, which is net of
  // authorised discounts.
  std::int64_t booked = 0;
  for (const TrialBalanceRow& row : m.ledger.trialBalance().rows) {
    if (row.accountCode.starts_with("4")) booked += row.balanceKobo;
    if (row.accountCode == "5100") booked -= row.balanceKobo;
  }
  // Without this the comparison below could pass with zero on both sides.
  ASSERT_GT(booked, 0);
  EXPECT_EQ(revenue.figures[0].value, booked);
  EXPECT_GT(std::get<std::int64_t>((*revenue.totals())[4].value), 0);  // the day's discount is in

  const ReportResult owed = engine.run("outstanding-balances", ReportQuery{day, day});
  std::int64_t balances = 0;
  for (const std::string patient : {"P-1", "P-2"}) {
    const std::int64_t balance = m.billing.account(patient).balanceKobo();
    // A patient in credit counts as nothing, as in the report; adding a negative balance would
    // hide part of what another patient owes.
    if (balance > 0) balances += balance;
  }
  EXPECT_EQ(owed.figures[0].value, balances);
  test::expectMoneyInvariants(m);
}

TEST_F(MoneyReportsTest, AChargeBeyondTheBoundIsRefusedAndAThousandAtTheBoundSumExactly) {
  test::Author till("DEV-B");
  // Signs the event as another till and leaves receiving it to the caller, so these charges go
  // through the projector, unlike the rows written by charge().
  const auto raise = [&](const std::string& id, std::int64_t price, std::int64_t quantity) {
    return till.sign("billing.charge_raised", id,
                     {{"patient_id", "P-1"}, {"service_id", "SVC-CONS"}, {"price_kobo", price},
                      {"quantity", quantity}, {"visit_id", "V-1"}});
  };
  // Price and quantity are each acceptable here; it is their product, twice the bound, that gets
  // the charge refused.
  m.receive({raise("CH-HUGE", kMaxAmountKobo, 2)});
  EXPECT_FALSE(m.billing.charge("CH-HUGE"));
  // Any days at all: the refused charge is in none of them.
  const auto everything = [&] { return revenue("2000-01-01", "2099-12-31"); };
  EXPECT_TRUE(everything().rows().empty());
  EXPECT_TRUE(outstanding("2026-03-10").rows().empty());

  std::vector<EventEnvelope> batch;
  for (int i = 0; i < 1000; ++i) batch.push_back(raise("CH-" + std::to_string(i), kMaxAmountKobo, 1));
  m.receive(batch);
  // One thousand charges at the bound still fit in 64 bits, so the totals can be compared exactly.
  const std::int64_t exact = 1000 * kMaxAmountKobo;
  const ReportResult r = everything();
  EXPECT_EQ(kobo((*r.totals())[3]), exact);
  EXPECT_EQ(r.figures[0].value, exact);
  // The list of events is complete even at this size, not cut off.
  EXPECT_EQ(r.figures[0].eventIds.size(), 1000u);
  EXPECT_EQ(outstanding("2026-03-10").figures[0].value, exact);
}

// Adds receipts signed by a second till, so that numbers can be left out on purpose and the report
// asked which are missing.
struct ContinuityTest : MoneyReportsTest {
  test::Author till{"DEV-B"};
  // Filled by receipts(), so that tests can name the events a gap should point to.
  std::map<std::int64_t, std::string> issued;  // number to its issued event

  // Receipts numbered so by the other till.
  void receipts(const std::vector<std::int64_t>& numbers) {
    // All the numbers are signed first and received as one batch. The amount is 1000 kobo times
    // the number, so receipt 2 is worth 2000.
    std::vector<EventEnvelope> batch;
    for (std::int64_t n : numbers) {
      const std::string id = "RC-" + std::to_string(n);
      batch.push_back(till.sign("receipt.issued", id,
                                {{"receipt_id", id}, {"receipt_number", m.numbers.defaultFormat("receipt", n)},
                                 {"patient_id", "P-1"}, {"method", "pos"}, {"amount_kobo", 1000 * n},
                                 {"unallocated_kobo", 1000 * n}},
                                kCashier));
      issued[n] = batch.back().eventId();
    }
    m.receive(batch);
  }
  ReportResult continuity(const std::string& series = "receipt") {
    // The days do not limit this report; its period reads "Every number this device holds".
    ReportQuery q{"2026-03-07", "2026-03-07"};
    q.series = series;
    return engine.run("receipt-continuity", q);
  }
  static const ReportTable& table(const ReportResult& r, const std::string& key) {
    for (const ReportTable& t : r.tables) {
      if (t.key == key) return t;
    }
    // Throwing makes a missing table fail the test at once and avoids returning a reference to
    // something that does not exist.
    throw std::logic_error("no table " + key);
  }
};

TEST_F(ContinuityTest, ADeviceWithoutBlocksIsCleanWithEveryTableEmpty) {
  const ReportResult r = continuity("invoice");
  EXPECT_EQ(r.parameters, (OrderedTexts{{"Series", "invoice"}}));
  EXPECT_EQ(r.period, "Every number this device holds");
  std::vector<std::pair<std::string, std::string>> tables;
  for (const ReportTable& t : r.tables) {
    EXPECT_TRUE(t.rows.empty()) << t.key;
    // Key and title are joined so that one comparison covers both, the empty text and the order of
    // the tables.
    tables.emplace_back(t.key + " " + t.title, t.empty);
  }
  EXPECT_EQ(tables, (std::vector<std::pair<std::string, std::string>>{
                        {"blocks Blocks held", "No block of this series has reached this device yet."},
                        {"gaps Gaps", "None. Every number is on a receipt."},
                        {"voids Voids", "No receipt has been voided."},
                        {"provisional Provisional receipts", "None. Every receipt carries a number from a block."}}));
  ASSERT_EQ(r.figures.size(), 3u);
  for (const ReportFigure& f : r.figures) EXPECT_EQ(f.value, 0) << f.key;
  EXPECT_TRUE(r.exceptions.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"Clean: every number this device holds is accounted for."}));
}

TEST_F(ContinuityTest, GapsNameTheirBlockHolderAndNeighbours) {
  // The last argument is the next number to give out, shown in the third cell. Numbers from 8 to
  // 100 are not yet used and so are no gaps; 1 to 7 must each be on a receipt.
  m.receiptBlock(1, 100, 8);
  m.receiptBlock(1001, 2000, 1006);
  // The sub-block hands the start of the second block to DEV-S, so that device, not this one, is
  // named against the block and its gaps.
  m.receiptSubBlock(1001, 1100, "DEV-S");
  receipts({2, 4, 5, 6, 7, 1005});
  const ReportResult r = continuity();
  const ReportTable& blocks = table(r, "blocks");
  ASSERT_EQ(blocks.rows.size(), 2u);
  EXPECT_EQ(blocks.rows[0].key, "1");
  EXPECT_EQ(blocks.rows[1].key, "1001");
  EXPECT_EQ(kobo(blocks.rows[0].cells[2]), 8);
  EXPECT_EQ(text(blocks.rows[0].cells[4]), "this device");
  EXPECT_EQ(text(blocks.rows[1].cells[4]), "DEV-S");

  const ReportTable& gaps = table(r, "gaps");
  struct Row {
    std::string number, block, issuedTo, below, above;
    std::vector<std::string> events;
  };
  // Neighbours are looked for inside the number's own block. So 1001 has "none below" although
  // receipt 7 exists in the first block, and a gap with one neighbour has one event.
  std::vector<Row> expected = {
      {"MVH-R-000001", "1–100", "this device", "none below", "MVH-R-000002", {issued[2]}},
      {"MVH-R-000003", "1–100", "this device", "MVH-R-000002", "MVH-R-000004", {issued[2], issued[4]}},
  };
  for (std::int64_t n = 1001; n <= 1004; ++n) {
    // Four missing numbers in a row share the same neighbour above, 1005, instead of being merged
    // into one row.
    expected.push_back({m.numbers.defaultFormat("receipt", n), "1001–2000", "DEV-S", "none below", "MVH-R-001005",
                        {issued[1005]}});
  }
  ASSERT_EQ(gaps.rows.size(), expected.size());
  std::vector<std::string> neighbours;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& c = gaps.rows[i].cells;
    const Row& e = expected[i];
    EXPECT_EQ(gaps.rows[i].key, e.number);
    EXPECT_EQ(c[0], (ReportCell{e.number, e.events})) << e.number;
    EXPECT_EQ((std::vector<std::string>{text(c[1]), text(c[2]), text(c[3]), text(c[4])}),
              (std::vector<std::string>{e.block, e.issuedTo, e.below, e.above}))
        << e.number;
    // Repeats are kept. Receipt 2 adjoins both 1 and 3, and 1005 adjoins four gaps, so the list is
    // 2, 2, 4, then 1005 four times: seven entries for six gaps.
    neighbours.insert(neighbours.end(), e.events.begin(), e.events.end());
  }
  EXPECT_EQ(r.figures[0], (ReportFigure{"gaps", "Gaps", 6, ReportColumnType::count, neighbours, ""}));
  ASSERT_EQ(r.exceptions.size(), 1u);
  EXPECT_EQ(r.exceptions[0], (ReportException{"receipt_gap", ReportSeverity::critical, "Receipt numbers unaccounted for",
                                              "6 numbers were reserved and carried by no receipt. Each one names the "
                                              "block and the receipts either side of it; find the paper or the reason.",
                                              neighbours}));
  EXPECT_TRUE(r.notes.empty());
}

TEST_F(ContinuityTest, OneGapAndVoidsAloneKeepTheirWording) {
  // The next number is 4, so 1 to 3 should be on receipts, and 2 is the one missing.
  m.receiptBlock(1, 100, 4);
  receipts({1, 3});
  EXPECT_TRUE(continuity().exceptions[0].text.starts_with("1 number was reserved"));

  // A receipt that arrives late closes the gap. Voiding it afterwards must not open the gap again:
  // a voided number is still accounted for.
  receipts({2});
  const EventEnvelope voided = till.sign("receipt.voided", "RC-2",
                                         {{"receipt_id", "RC-2"}, {"reason", "Wrong patient"},
                                          {"authorised_by", "U-SUP"}},
                                         kCashier);
  m.receive({voided});
  const ReportResult r = continuity();
  EXPECT_TRUE(r.exceptions.empty());
  EXPECT_EQ(r.notes, (std::vector<std::string>{"Clean: every number this device holds is accounted for."}));
  const ReportTable& voids = table(r, "voids");
  ASSERT_EQ(voids.rows.size(), 1u);
  const auto& c = voids.rows[0].cells;
  EXPECT_EQ(voids.rows[0].key, "RC-2");
  // The number drills to the event that voided it, not to the one that issued it.
  EXPECT_EQ(c[0], (ReportCell{std::string("MVH-R-000002"), {voided.eventId()}}));
  EXPECT_EQ(text(c[2]), "Wrong patient");
  EXPECT_EQ(text(c[4]), "U-SUP");
  // Receipt 2 at 1000 kobo per number.
  EXPECT_EQ(c[5], (ReportCell{std::int64_t{2000}, {voided.eventId()}}));
  EXPECT_EQ((*voids.totals)[5], (ReportCell{std::int64_t{2000}, {}}));
  EXPECT_EQ(r.figures[1], (ReportFigure{"voids", "Voids", 1, ReportColumnType::count, {voided.eventId()}, ""}));
}

TEST_F(ContinuityTest, ProvisionalReceiptsShowTheirMethodAndRaiseTheirException) {
  m.standardCatalogue();
  m.patient("P-1");
  m.billing.openSession(kCashier, 0);
  const IssuedReceipt first = m.billing.takePayment("P-1", kCashier, 150000, "cash", std::nullopt);
  // No block has been given to this device, so the payment can take no real number. Everything
  // below depends on that.
  ASSERT_TRUE(first.provisional);
  const ReportResult one = continuity();
  ASSERT_EQ(one.exceptions.size(), 1u);
  EXPECT_EQ(one.exceptions[0].text, "1 receipt carries a provisional number totalling ₦1,500.00; each takes a real "
                                    "number when a block reaches this device.");
  EXPECT_TRUE(one.notes.empty());

  // Gives the two receipts different issue times; the rows are expected in the order the payments
  // were taken.
  m.clock.advance(std::chrono::seconds(1));
  const IssuedReceipt second = m.billing.takePayment("P-1", kCashier, 2500, "pos", std::nullopt);
  // Puts in a method the report has no label for. It must be shown as stored, while "cash" becomes
  // "Cash".
  m.db->prepare("UPDATE receipts SET method = 'voucher' WHERE receipt_id = ?").bind(1, second.receiptId).run();
  const ReportResult r = continuity();
  const ReportTable& provisional = table(r, "provisional");
  ASSERT_EQ(provisional.rows.size(), 2u);
  EXPECT_EQ(text(provisional.rows[0].cells[2]), "Cash");
  EXPECT_EQ(text(provisional.rows[1].cells[2]), "voucher");
  const std::string firstEvent = m.billing.receipt(first.receiptId)->issuedEventId;
  EXPECT_EQ(provisional.rows[0].cells[0], (ReportCell{first.receiptNumber, {firstEvent}}));
  EXPECT_EQ(text(provisional.rows[0].cells[1]), formatStamp(m.billing.receipt(first.receiptId)->issuedAt, 60));
  // 150000 + 2500 = 152500 kobo, the ₦1,525.00 of the exception text.
  EXPECT_EQ((*provisional.totals)[3], (ReportCell{std::int64_t{152500}, {}}));
  ASSERT_EQ(r.exceptions.size(), 1u);
  EXPECT_EQ(r.exceptions[0].code, "provisional_receipts");
  EXPECT_EQ(r.exceptions[0].severity, ReportSeverity::high);
  EXPECT_TRUE(r.exceptions[0].text.starts_with("2 receipts carry a provisional number totalling ₦1,525.00"));
  EXPECT_EQ(r.figures[2].value, 2);
  // The figure and the exception must drill to the same receipts.
  EXPECT_EQ(r.figures[2].eventIds, r.exceptions[0].eventIds);
}

TEST(AddLineKobo, ChecksEachProductAndSum) {
  // The first argument is the running sum, and price times quantity is added to it.
  EXPECT_EQ(addLineKobo(5, kMaxAmountKobo, 1000), 1000 * kMaxAmountKobo + 5);
  // Here the product alone does not fit in 64 bits, so it must throw before anything is added.
  EXPECT_THROW(addLineKobo(0, kMaxAmountKobo, 10'000'000), StateError);
  // Here the product is just 1, and it is the addition to the largest 64-bit value that must be
  // caught.
  EXPECT_THROW(addLineKobo(INT64_MAX, 1, 1), StateError);
}

}  // namespace
}  // namespace morvanta
