/*
 * Checks PharmacyService against an engine database that the fixture fills in two ways: catalogue,
 * staff and roles go in through engine helpers, while batches, movements, prescriptions and
 * history rows are inserted straight into their tables. The tests then compare the service's
 * answers, refusal texts and returned events with expected values. Pharmacy and billing work on
 * the same engine, so a payment, void or discount made through billing shows in the payment state
 * the pharmacy reports. The facility runs 60 minutes ahead of UTC, so its day starts at 23:00 UTC,
 * and several tests place times on both sides of that point.
 */
#include "pharmacy/pharmacy_service.h"

#include <gtest/gtest.h>

#include "billing/billing_refused.h"
#include "clock/clock.h"
#include "money_kit.h"
#include "pharmacy/pharmacy_projector.h"
#include "refusals.h"
#include "run_task.h"

namespace morvanta::test {
namespace {

const Actor kPharmacist{"U-PHARM", "pharmacist"};

// GoogleTest builds a new fixture for each test, so rows, the movement counter, the clock and a
// changed UTC offset do not carry over from one test to the next.
struct PharmacyTest : ::testing::Test {
  MoneyEngine m;
  // Members are built in declaration order, so the one above must exist before the service binds
  // to its parts; this line cannot move ahead of it. The clock goes in as a function, so a later
  // clock.set() in a test changes what the service takes as today without building it again.
  PharmacyService pharmacy{*m.db, *m.store, m.billing, m.controlPlane, UlidGenerator(),
                           [this] { return m.clock.correctedNow(); }};

  // Tests that take money need receipt numbers, hence the block, and voiding names the cashier as
  // the authoriser, hence the TILL role. 10:00 UTC is 11:00 at the facility, so a test that leaves
  // the clock alone has the same date on both sides, 4 March.
  void SetUp() override {
    m.standardCatalogue();
    m.numbers.addBlock("receipt", 1, 1000, "HUB");
    m.role("TILL", {"billing.receipt.authorise_void"});
    m.staff(kCashier.userId, "Chidi Eze", {"TILL"});
    m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
  }
  // Drugs left on the default service share one price, which is why paracetamol and ibuprofen both
  // cost 25000 a unit in the pricing test. A reorder level of 0 means the drug is never reported
  // as low.
  void drug(const std::string& id, const std::string& name, std::int64_t reorder = 0, bool active = true,
            const std::string& service = "SVC-PCM") {
    m.fromPortal("catalog.drug_upserted", id,
                 {{"drug_id", id}, {"service_id", service}, {"generic_name", name}, {"strength", "500 mg"},
                  {"form", "tablet"}, {"reorder_level", reorder}, {"active", active}});
  }
  // The received quantity is written as 0, so the stock a test sees comes from move() alone. The
  // expiry date is stored as given, which lets a test plant one that cannot be read. The cost is
  // kobo per unit: 12 units at the default 200 are worth 2400.
  void batch(const std::string& id, const std::string& drugId, const std::string& expiresOn,
             std::int64_t unitCost = 200) {
    m.db->prepare("INSERT INTO stock_batches (batch_id, drug_id, batch_number, expires_on, unit_cost_kobo, "
                  "received_quantity, goods_receipt_id, received_store_id, received_at) VALUES (?, ?, ?, ?, ?, 0, "
                  "'GR-1', 'ST-MAIN', '2026-01-01T00:00:00.000Z')")
        .bindAll(id, drugId, "LOT-" + id, expiresOn, unitCost)
        .run();
  }
  // Gives each movement its own id, used for both movement_id and event_id, so two equal moves of
  // one batch stay two rows.
  int movements = 0;
  // The quantity is signed: 3 followed by -3 leaves nothing. The batch need not have a row yet.
  void move(const std::string& batchId, const std::string& drugId, const std::string& store, std::int64_t quantity) {
    const std::string id = "MV-" + std::to_string(++movements);
    m.db->prepare("INSERT INTO stock_movements (movement_id, event_id, batch_id, drug_id, store_id, quantity, kind, "
                  "source_id, recorded_at, happened_at, actor_user_id) VALUES (?, ?, ?, ?, ?, ?, 'receipt', 'SRC', "
                  "'2026-01-01T00:00:00.000Z', '', 'U-PHARM')")
        .bindAll(id, id, batchId, drugId, store, quantity)
        .run();
    // Stock levels are read from tables derived from the movements, so they must be summed again
    // after the insert; without this call a test would read the totals from before its last move.
    PharmacyProjector::sumStockLevels(*m.db);
  }
  // A null drugId makes a free-text prescription that names no formulary drug. An empty prescribed
  // time makes a placeholder, which the service treats as not yet arrived: it is not counted as
  // waiting and cannot be priced. Visit, patient and a quantity of 10 are fixed, so a test that
  // prices a row adds P-1 and V-1 first.
  void prescription(const std::string& id, const std::optional<std::string>& drugId, const std::string& at,
                    const std::optional<std::string>& scheme = std::nullopt,
                    const std::optional<std::string>& schedule = std::nullopt) {
    m.db->prepare("INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug_id, drug, quantity, "
                  "tariff_schedule_id, hmo_scheme_id, prescribed_by, prescribed_at, status) VALUES (?, 'V-1', 'P-1', "
                  "?, 'Paracetamol 500 mg', 10, ?, ?, 'U-DOC', ?, 'issued')")
        .bindAll(id, drugId, schedule, scheme, at)
        .run();
  }
  // The lookup result is dereferenced unchecked, so the id must belong to a prescription the test
  // has already inserted.
  Prescription row(const std::string& id) { return pharmacy.prescription(id)->prescription; }
  // Drives a Task to its end on the fixture's io_context and returns its result, so plain test
  // code can call billing methods that are coroutines, such as voidReceipt.
  template <class T>
  T run(Task<T> task) {
    return runTask(io, std::move(task));
  }
  boost::asio::io_context io;
  // Takes a callable because the call has to happen inside the code that catches PharmacyRefused.
  // The text includes any field hint in square brackets, and reads "(no refusal)" when nothing is
  // thrown.
  static std::string refusal(const std::function<void()>& f) { return refusalOf<PharmacyRefused>(f); }
};

TEST_F(PharmacyTest, LocalDaysFollowTheFacilityOffsetNotTheMachine) {
  struct Case {
    int offset;
    std::string start;
  };
  // The offset counts minutes ahead of UTC, so it is taken away to find where a day starts. With
  // 60, midnight on 1 May is 23:00 UTC on 30 April; with -60 it is 01:00 UTC on 1 May.
  for (const Case& c : std::vector<Case>{{60, "2024-04-30T23:00:00.000Z"},
                                         {0, "2024-05-01T00:00:00.000Z"},
                                         {-60, "2024-05-01T01:00:00.000Z"}}) {
    pharmacy.setUtcOffsetMinutes(c.offset);
    EXPECT_EQ(pharmacy.dayStartUtc("2024-05-01"), c.start) << c.offset;
  }
  pharmacy.setUtcOffsetMinutes(60);
  // 23:30 UTC plus 60 minutes is 00:30 on the 5th, so the local day is already one ahead of the
  // UTC date. A well-formed date that does not exist, such as 30 February, throws and is not
  // rolled into March.
  m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));
  EXPECT_EQ(pharmacy.localDay(), "2026-03-05");
  EXPECT_EQ(pharmacy.dayStartUtc(), "2026-03-04T23:00:00.000Z");
  EXPECT_THROW(pharmacy.dayStartUtc("2026-02-30"), FormatError);

  // Days are counted from the local day, the 5th here, not from the UTC date: 0 is a batch that
  // expires today and a negative number one already past.
  StockBatch b;
  for (const auto& [expires, days] : std::vector<std::pair<std::string, std::int64_t>>{
           {"2026-03-05", 0}, {"2026-03-06", 1}, {"2026-03-04", -1}}) {
    b.expiresOn = expires;
    EXPECT_EQ(pharmacy.daysToExpiry(b), days) << expires;
  }
  // An unreadable date throws here, while the stock levels and expiry lists in the next test
  // accept such a batch and count it as expired.
  b.expiresOn = "soon";
  EXPECT_THROW(pharmacy.daysToExpiry(b), FormatError);
}

TEST_F(PharmacyTest, LevelsAndExpiryAreSummedFromTheMovements) {
  // Today is 2026-03-04 at the facility; 90 days on is 2026-06-02.
  drug("D-PCM", "Paracetamol", 10);
  drug("D-AMX", "Amoxicillin", 10);
  drug("D-OLD", "Chloroquine", 0, false);
  drug("D-GONE", "Quinine", 0, false);
  drug("D-NONE", "Zinc", 5);
  // The dates sit on both sides of each limit: today and yesterday for expired, day 90 and day 91
  // for expiring soon. An off-by-one in either comparison moves a batch into the wrong list.
  batch("B-TODAY", "D-PCM", "2026-03-04");
  batch("B-90", "D-PCM", "2026-06-02");
  batch("B-91", "D-AMX", "2026-06-03");
  batch("B-PAST", "D-AMX", "2026-03-03");
  batch("B-BAD", "D-AMX", "not a date");
  batch("B-OLD", "D-OLD", "2027-01-01");
  batch("B-GONE", "D-GONE", "2027-01-01");
  move("B-TODAY", "D-PCM", "ST-MAIN", 4);
  move("B-90", "D-PCM", "ST-DISP", 6);
  move("B-91", "D-AMX", "ST-MAIN", 6);
  move("B-PAST", "D-AMX", "ST-MAIN", 5);
  move("B-BAD", "D-AMX", "ST-MAIN", 1);
  move("B-OLD", "D-OLD", "ST-MAIN", -2);
  move("B-GONE", "D-GONE", "ST-MAIN", 3);
  move("B-GONE", "D-GONE", "ST-MAIN", -3);
  move("B-MISSING", "D-PCM", "ST-MAIN", 50);  // its receipt has not arrived

  const std::vector<StockLevel> levels = pharmacy.stockLevels();
  std::map<std::string, const StockLevel*> by;
  for (const StockLevel& l : levels) by[l.drug.drugId] = &l;
  EXPECT_FALSE(by.contains("D-GONE"));  // inactive, nothing left
  ASSERT_TRUE(by.contains("D-OLD"));    // inactive, but -2 needs seeing
  EXPECT_EQ(by["D-OLD"]->total(), -2);
  // 4 + 6 = 10 over two stores. The 50 units of B-MISSING are left out because no batch row backs
  // them; counting them would give 60 and hide that the drug is at its reorder level.
  EXPECT_EQ(by["D-PCM"]->total(), 10);
  EXPECT_TRUE(by["D-PCM"]->low());  // 10 at reorder 10
  EXPECT_EQ(by["D-PCM"]->nextExpiry, "2026-03-04");
  EXPECT_EQ(by["D-PCM"]->byStore.size(), 2u);
  // 6 + 5 + 1 = 12, so expired units still count in the total and in the value, and 12 is above
  // the reorder level of 10. The next expiry passes over the past and unreadable batches to the
  // one still ahead.
  EXPECT_EQ(by["D-AMX"]->total(), 12);
  EXPECT_FALSE(by["D-AMX"]->low());
  EXPECT_EQ(by["D-AMX"]->expiredQuantity, 6);  // past and unreadable
  EXPECT_EQ(by["D-AMX"]->valueKobo, 12 * 200);
  EXPECT_EQ(by["D-AMX"]->nextExpiry, "2026-06-03");
  EXPECT_FALSE(by["D-OLD"]->low());  // reorder 0 is never low
  EXPECT_TRUE(by["D-NONE"]->low());
  EXPECT_EQ(by["D-NONE"]->total(), 0);

  std::vector<StockLevel> dispensary = pharmacy.stockLevels("ST-DISP");
  for (const StockLevel& l : dispensary) {
    // Asked for one store, low() compares that store's 6 units with the reorder level of 10, not
    // the total over all stores.
    if (l.drug.drugId == "D-PCM") {
      EXPECT_TRUE(l.byStore.size() == 1 && l.total() == 6 && l.low());
    }
    // An inactive drug with no level in the store is not shown for it.
    EXPECT_NE(l.drug.drugId, "D-OLD");
  }
  ASSERT_EQ(dispensary.size(), 3u);  // the active drugs, each once, in the catalogue's order
  EXPECT_EQ(dispensary[0].drug.drugId, "D-AMX");
  EXPECT_TRUE(dispensary[0].byStore.empty() && !dispensary[0].nextExpiry);

  // Expiring runs from today through day 90, both included, and B-91 is in neither list. No store
  // is given, so B-90 in the dispensary is listed beside batches in the main store.
  const ExpiryLists lists = pharmacy.expiry();
  std::vector<std::string> expired, expiring;
  for (const BatchLevel& l : lists.expired) expired.push_back(l.batch.batchId);
  for (const BatchLevel& l : lists.expiring) expiring.push_back(l.batch.batchId);
  EXPECT_EQ(expired, (std::vector<std::string>{"B-PAST", "B-BAD"}));
  EXPECT_EQ(expiring, (std::vector<std::string>{"B-TODAY", "B-90"}));

  prescription("RX-1", "D-PCM", "2026-03-04T09:00:00.000Z");
  prescription("RX-2", "D-PCM", "");  // a placeholder
  const PharmacyAlerts alerts = pharmacy.alerts();
  EXPECT_EQ(alerts.waitingPrescriptions, 1);
  // Amoxicillin, with 12 units against a level of 10, is left out. Zinc is listed although it has
  // no batch at all, because a total of 0 is below its level of 5.
  ASSERT_EQ(alerts.lowStock.size(), 2u);
  EXPECT_EQ(alerts.lowStock[0].drug.drugId, "D-PCM");
  EXPECT_EQ(alerts.lowStock[1].drug.drugId, "D-NONE");
}

TEST_F(PharmacyTest, HistoriesKeepTheirLimitsAndDayBounds) {
  for (int i = 0; i < 3; ++i) {
    m.db->prepare("INSERT INTO dispenses (dispense_id, patient_id, drug_id, store_id, quantity, lines, dispensed_by, "
                  "dispensed_at) VALUES (?, 'P-1', 'D-1', 'ST-DISP', 1, '[]', 'U-PHARM', ?)")
        .bindAll("DS-" + std::to_string(i),
                 std::vector<std::string>{"2024-04-30T22:59:59.999Z", "2024-04-30T23:00:00.000Z",
                                          "2024-05-01T23:00:00.000Z"}[static_cast<std::size_t>(i)])
        .run();
  }
  // Both bounds are local days and the last one is included whole, so the range runs from 23:00
  // UTC on 30 April up to, but not including, 23:00 UTC on 1 May. DS-0 misses it by a millisecond
  // and DS-2 falls on the first instant of 2 May.
  const std::vector<Dispense> day = pharmacy.dispensingHistory("2024-05-01", "2024-05-01");
  ASSERT_EQ(day.size(), 1u);
  EXPECT_EQ(day[0].dispenseId, "DS-1");
  EXPECT_EQ(pharmacy.dispensingHistory().size(), 3u);
  EXPECT_THROW(pharmacy.dispensingHistory("May 1"), FormatError);

  // One row more than documents() returns. The milliseconds run from 100 to 300, so each time
  // differs and keeps three digits, which lets the times sort correctly as text.
  for (int i = 0; i < 201; ++i) {
    m.db->prepare("INSERT INTO stock_documents (document_id, kind, store_id, actor_user_id, line_count, total_quantity, "
                  "recorded_at) VALUES (?, 'receipt', 'ST-MAIN', 'U-PHARM', 1, 1, ?)")
        .bindAll("DOC-" + std::to_string(1000 + i), "2026-03-04T08:00:00." + std::to_string(100 + i % 900) + "Z")
        .run();
  }
  EXPECT_EQ(pharmacy.documents().size(), 200u);
  // C-2 has an empty opener and opening time; counts() leaves such a row out even though its
  // status is open.
  m.db->prepare("INSERT INTO stock_counts (count_id, store_id, status, opened_by, opened_at) VALUES ('C-1', 'ST-DISP', "
                "'open', 'U-PHARM', '2026-03-04T08:00:00.000Z'), ('C-2', 'ST-DISP', 'open', '', '')")
      .run();
  ASSERT_EQ(pharmacy.counts().size(), 1u);
  EXPECT_EQ(pharmacy.counts()[0].countId, "C-1");
}

TEST_F(PharmacyTest, HistoryRowsOfOneMomentComeInTheOrderWritten) {
  const std::string at = "2026-03-04T08:00:00.000Z", later = "2026-03-04T09:00:00.000Z";
  // Three rows share one moment, and their ids are written out of alphabetical order. Sorting ties
  // by id would give A, B, D and reverse insertion D, A, B; the expected B, A, D needs newest time
  // first, then the order of writing.
  const std::vector<std::pair<std::string, std::string>> written = {
      {"X-B", at}, {"X-C", later}, {"X-A", at}, {"X-D", at}};
  for (const auto& [id, when] : written) {
    m.db->prepare("INSERT INTO dispenses (dispense_id, patient_id, drug_id, store_id, quantity, lines, dispensed_by, "
                  "dispensed_at) VALUES (?, 'P-1', 'D-1', 'ST-DISP', 1, '[]', 'U-PHARM', ?)")
        .bindAll(id, when)
        .run();
    m.db->prepare("INSERT INTO stock_documents (document_id, kind, store_id, actor_user_id, line_count, total_quantity, "
                  "recorded_at) VALUES (?, 'receipt', 'ST-MAIN', 'U-PHARM', 1, 1, ?)")
        .bindAll(id, when)
        .run();
  }
  const std::vector<std::string> newestFirst = {"X-C", "X-B", "X-A", "X-D"};
  std::vector<std::string> dispenses, documents;
  for (const Dispense& d : pharmacy.dispensingHistory()) dispenses.push_back(d.dispenseId);
  for (const StockDocument& d : pharmacy.documents()) documents.push_back(d.documentId);
  EXPECT_EQ(dispenses, newestFirst);
  EXPECT_EQ(documents, newestFirst);
  dispenses.clear();
  for (const Dispense& d : pharmacy.dispensingHistory("2026-03-04", "2026-03-04")) dispenses.push_back(d.dispenseId);
  EXPECT_EQ(dispenses, newestFirst);
}

TEST_F(PharmacyTest, ThePaymentStateTakesTheFirstRuleThatApplies) {
  m.schedule("HMO-A", "Avon HMO", "hmo");
  m.schedule("NHIA", "NHIA", "nhia");
  m.service("SVC-AFTER", "Cough syrup", "pharmacy", false);
  drug("D-PCM", "Paracetamol");
  drug("D-SYR", "Cough syrup", 0, true, "SVC-AFTER");
  struct Case {
    std::string name;
    std::function<void(Prescription&)> set;
    PrescriptionPayment expected;
  };
  // Sets the fields that mark a prescription as priced. The quantity is 10, so a unit price of
  // 5000 makes 50000 due. The charge is CH-1 unless a case changes it.
  const auto priced = [](Prescription& p, std::int64_t unit, const std::string& drugId = "D-PCM") {
    p.pricedAt = "2026-03-04T09:00:00.000Z";
    p.unitPriceKobo = unit;
    p.pricedQuantity = 10;
    p.pricedDrugId = drugId;
    p.chargeId = "CH-1";
  };
  // CH-1 has receipts of 30000 and 50000, but the second is reversed, so 30000 counts. If the
  // reversal were ignored, 80000 would cover the 50000 due and the part-paid case would come out
  // as paid.
  m.db->prepare("INSERT INTO pharmacy_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES "
                "('R-1', 'CH-1', 30000, 'x'), ('R-2', 'CH-1', 50000, 'x')")
      .run();
  m.db->prepare("INSERT INTO pharmacy_payment_reversals (receipt_id, reason, reversed_at) VALUES ('R-2', 'Void', 'x')")
      .run();
  // Expected values are the state, the amount paid and the amount due. Covered and pay-after
  // report 0 paid although CH-1 holds 30000, so those rules are decided ahead of the payments. The
  // scheme case with a zero price shows that cover also comes before free.
  const std::vector<Case> cases = {
      {"not priced", [](Prescription&) {}, {PaymentState::notPriced, 0, 0}},
      {"hmo schedule", [&](Prescription& p) { priced(p, 5000); p.tariffScheduleId = "HMO-A"; },
       {PaymentState::covered, 0, 50000}},
      {"nhia schedule", [&](Prescription& p) { priced(p, 5000); p.tariffScheduleId = "NHIA"; },
       {PaymentState::covered, 0, 50000}},
      {"scheme on self pay", [&](Prescription& p) { priced(p, 0); p.hmoSchemeId = "S-1"; },
       {PaymentState::covered, 0, 0}},
      {"free", [&](Prescription& p) { priced(p, 0); }, {PaymentState::free, 0, 0}},
      {"pay after", [&](Prescription& p) { priced(p, 5000, "D-SYR"); }, {PaymentState::payAfter, 0, 50000}},
      {"part paid, the void left out", [&](Prescription& p) { priced(p, 5000); }, {PaymentState::partPaid, 30000, 50000}},
      {"paid exactly", [&](Prescription& p) { priced(p, 3000); }, {PaymentState::paid, 30000, 30000}},
      {"paid more", [&](Prescription& p) { priced(p, 2000); }, {PaymentState::paid, 30000, 20000}},
      {"unpaid", [&](Prescription& p) { priced(p, 5000); p.chargeId = "CH-NONE"; }, {PaymentState::unpaid, 0, 50000}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty Prescription, so no field leaks from the case before.
    // payment() works from this object, which has no row in the table.
    Prescription p;
    c.set(p);
    EXPECT_EQ(pharmacy.payment(p), c.expected) << c.name;
  }
  EXPECT_EQ(paymentStateLabel(PaymentState::unpaid), "Not paid");
  EXPECT_EQ(paymentStateLabel(PaymentState::covered), "Covered by the scheme");
}

TEST_F(PharmacyTest, PricingChecksInOrderThenReplacesTheChargeInOneStep) {
  m.patient("P-1");
  m.visit("V-1", "P-1");
  drug("D-PCM", "Paracetamol");
  drug("D-IBU", "Ibuprofen");
  drug("D-RET", "Aspirin", 0, false);
  drug("D-NOPRICE", "Zinc", 0, true, "SVC-NOPRICE");
  m.service("SVC-NOPRICE", "Zinc", "pharmacy", true);
  prescription("RX-1", "D-PCM", "2026-03-04T09:00:00.000Z");
  prescription("RX-FREE", std::nullopt, "2026-03-04T09:00:00.000Z");
  prescription("RX-GHOST", "D-PCM", "");
  const std::string label = ControlPlane::drugLabel(*m.controlPlane.drug("D-IBU"));
  // The order of the checks shows in the inputs. D-NONE and D-RET also differ from the prescribed
  // drug and carry no reason, yet are refused for being unknown or retired, so those checks run
  // before the substitute check. A reason of blanks counts as none. D-NOPRICE needs a real reason
  // to get as far as the price check.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { pharmacy.price("RX-GHOST", kPharmacist, "D-PCM", 10, std::nullopt); },
       "That prescription has not reached this machine yet. Sync, then try again."},
      {[&] { pharmacy.price("RX-1", kPharmacist, "D-PCM", 0, std::nullopt); },
       "Give a quantity of at least one. [quantity: At least 1.]"},
      {[&] { pharmacy.price("RX-1", kPharmacist, "D-NONE", 10, std::nullopt); },
       "That drug is not in the formulary on this machine yet. Sync, then try again."},
      {[&] { pharmacy.price("RX-1", kPharmacist, "D-RET", 10, std::nullopt); },
       ControlPlane::drugLabel(*m.controlPlane.drug("D-RET")) + " is no longer in use. Choose another."},
      {[&] { pharmacy.price("RX-1", kPharmacist, "D-IBU", 10, "  "); },
       label + " is not the drug prescribed. Give the reason for the substitute; it is recorded on the dispense. "
               "[substitute_reason: Give the reason.]"},
      {[&] { pharmacy.price("RX-1", kPharmacist, "D-NOPRICE", 10, "Out of stock"); },
       ControlPlane::drugLabel(*m.controlPlane.drug("D-NOPRICE")) +
           " has no price on the Self pay price list. Ask the administrator to set one under Drugs & stores."},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(refusal(call), expected);
  // A refused call must leave no pricing event behind.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events WHERE event_type = 'dispense.priced'"), 0);

  // A free-text prescription takes any drug without a reason; a reason for the
  // prescribed drug is dropped.
  EXPECT_TRUE(pharmacy.price("RX-FREE", kPharmacist, "D-IBU", 2, std::nullopt).size() > 0);
  // The pricing event comes first and carries the visit as its correlation id; the charge event
  // follows and names it as its cause. The prescription then holds the id of that charge.
  const std::vector<EventEnvelope> first = pharmacy.price("RX-1", kPharmacist, "D-PCM", 10, "Because");
  ASSERT_EQ(typesOf(first)[0], "dispense.priced");
  EXPECT_TRUE(first[0].payload()["substitute_reason"].is_null());
  EXPECT_EQ(first[0].payload()["unit_price_kobo"], 25000);
  EXPECT_EQ(first[0].correlationId(), "V-1");
  const std::string firstCharge = first[0].payload()["charge_id"];
  EXPECT_EQ(first[1].eventType(), "billing.charge_raised");
  EXPECT_EQ(first[1].causationId(), first[0].eventId());
  EXPECT_EQ(row("RX-1").chargeId, firstCharge);
  EXPECT_EQ(pharmacy.prescription("RX-1")->paymentState, PaymentState::unpaid);

  // Repriced while unpaid: the old charge goes, a new one stands.
  const std::vector<EventEnvelope> again = pharmacy.price("RX-1", kPharmacist, "D-IBU", 5, "Out of paracetamol");
  // The cancellation is listed ahead of the new price, so anything applying the events in order
  // closes the old charge before the next one opens.
  EXPECT_EQ(again[0].eventType(), "billing.charge_cancelled");
  EXPECT_EQ(m.billing.charge(firstCharge)->status, "cancelled");
  const std::string secondCharge = row("RX-1").chargeId.value();
  EXPECT_NE(secondCharge, firstCharge);

  // Paid: the price is fixed until the receipt is voided. The payment also
  // settles the older charge of the free-text prescription.
  const IssuedReceipt receipt = m.billing.takePayment("P-1", kCashier, 175000, "pos", std::nullopt);
  // The 175000 taken is exactly both open charges at 25000 a unit: 2 units on RX-FREE make 50000
  // and 5 units on RX-1 make 125000. A smaller sum would leave one of them short.
  EXPECT_EQ(pharmacy.prescription("RX-1")->paymentState, PaymentState::paid);
  EXPECT_EQ(refusal([&] { pharmacy.price("RX-1", kPharmacist, "D-IBU", 5, "x"); }),
            "Payment has been taken for the price already set. Ask the cashier to void the receipt before the price "
            "is changed.");
  run(m.billing.voidReceipt(receipt.receiptId, kCashier, kCashier.userId, "Wrong drug"));
  EXPECT_EQ(pharmacy.prescription("RX-1")->paymentState, PaymentState::unpaid);
  EXPECT_NO_THROW(pharmacy.price("RX-1", kPharmacist, "D-PCM", 10, std::nullopt));

  // A charge this machine does not hold is never left open behind a new one.
  m.db->prepare("UPDATE prescriptions SET charge_id = 'CH-ELSEWHERE' WHERE prescription_id = 'RX-1'").run();
  EXPECT_EQ(refusal([&] { pharmacy.price("RX-1", kPharmacist, "D-PCM", 10, std::nullopt); }),
            "The charge for the price already set is not on this machine. Reprice it on the machine that priced it.");

  m.db->prepare("UPDATE prescriptions SET dispensed_quantity = 1 WHERE prescription_id = 'RX-FREE'").run();
  EXPECT_EQ(refusal([&] { pharmacy.price("RX-FREE", kPharmacist, "D-IBU", 2, std::nullopt); }),
            "Some of this prescription has been handed over; it cannot be priced again. Dispense the balance at the "
            "price it has.");
  // The row still has a dispensed quantity of 1, so this also shows that the cancelled check runs
  // before the handed-over check.
  m.db->prepare("UPDATE prescriptions SET status = 'cancelled' WHERE prescription_id = 'RX-FREE'").run();
  EXPECT_EQ(refusal([&] { pharmacy.price("RX-FREE", kPharmacist, "D-IBU", 2, std::nullopt); }),
            "The prescriber cancelled this prescription: no reason given.");
  expectMoneyInvariants(m);
}

TEST_F(PharmacyTest, APermissionNeedsAnActiveMemberWhoseRoleGrantsTheKeyOrItsModule) {
  m.role("R-PHARM", {"pharmacy.*"});
  m.role("R-DISP", {"pharmacy.dispense"});
  m.staff("U-MOD", "Ada Pharm", {"R-PHARM"});
  m.staff("U-KEY", "Bayo Disp", {"R-DISP"});
  m.fromPortal("staff.user_upserted", "U-LEFT",
               {{"user_id", "U-LEFT"}, {"name", "Gone"}, {"email", "g@example.org"}, {"status", "inactive"},
                {"role_ids", {"R-PHARM"}}});
  // The key lies below pharmacy.dispense. The wildcard pharmacy.* covers it, but a role that holds
  // just pharmacy.dispense does not. U-LEFT has the wildcard role and is still refused, with the
  // same text as an unknown user, so membership is settled before roles are looked at.
  const std::string key = "pharmacy.dispense.override_payment";
  const auto check = [&](const std::string& who) {
    return refusal([&] { pharmacy.requirePermission(who, key, "hand over unpaid drugs"); });
  };
  EXPECT_EQ(check("U-MOD"), "(no refusal)");
  EXPECT_EQ(check("U-KEY"),
            "Bayo Disp cannot hand over unpaid drugs (pharmacy.dispense.override_payment). "
            "[authorised_by: Choose someone whose role allows it.]");
  const std::string inactive =
      "That person is not an active member of staff on this machine. [authorised_by: Choose an active member of staff.]";
  EXPECT_EQ(check("U-LEFT"), inactive);
  EXPECT_EQ(check("U-NOBODY"), inactive);
}

}  // namespace
}  // namespace morvanta::test

namespace morvanta::test {
namespace {

TEST_F(PharmacyTest, TheChargeIsPricedOnTheFacilitysDayAndPostedToTheBooks) {
  m.patient("P-1");
  m.visit("V-1", "P-1");
  m.service("SVC-VIT", "Vitamin C", "pharmacy", true);
  m.tariff(kSelfPay, "SVC-VIT", 5000, "2026-02-01");
  m.tariff(kSelfPay, "SVC-VIT", 6000, "2026-03-05");
  drug("D-VIT", "Vitamin C", 0, true, "SVC-VIT");
  prescription("RX-1", "D-VIT", "2026-03-04T09:00:00.000Z");

  // 22:59 UTC is 23:59 at the facility, the last minute of the 4th, so the tariff that starts on
  // the 5th must not apply yet.
  m.clock.set(parseTime("2026-03-04T22:59:00.000Z"));
  std::vector<EventEnvelope> priced = pharmacy.price("RX-1", kPharmacist, "D-VIT", 10, std::nullopt);
  EXPECT_EQ(priced[0].payload()["unit_price_kobo"], 5000);
  const std::string charge = priced[0].payload()["charge_id"];
  // Pharmacy and billing must settle on the same day for the tariff, or the event and the charge
  // would carry different prices. Ten units at 5000 give the 50000 found on both sides of the
  // journal.
  EXPECT_EQ(m.billing.charge(charge)->priceKobo, 5000);
  EXPECT_EQ(m.scalar("SELECT SUM(debit_kobo) FROM journal_lines WHERE account_code = '1100'"), 50000);
  EXPECT_EQ(m.scalar("SELECT SUM(credit_kobo) FROM journal_lines WHERE account_code = '4400'"), 50000);

  // At 23:30 UTC the facility is on the 5th: the new tariff on both sides.
  m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));
  priced = pharmacy.price("RX-1", kPharmacist, "D-VIT", 10, std::nullopt);
  // The old charge is still open, so its cancellation is listed first and the pricing event moves
  // from index 0 to index 2.
  const EventEnvelope& event = priced[2];
  ASSERT_EQ(event.eventType(), "dispense.priced");
  EXPECT_EQ(event.payload()["unit_price_kobo"], 6000);
  EXPECT_EQ(m.billing.charge(event.payload()["charge_id"].get<std::string>())->priceKobo, 6000);

  // A discount that counts and a draw-down from the wallet reach the gate
  // through their notices, as a receipt does.
  const std::string newCharge = event.payload()["charge_id"];
  // Ten units at 6000 make 60000 due. The discount of 10000 alone leaves the state part paid; the
  // 50000 drawn from the deposit brings it to exactly 60000. The deposit has to be taken before it
  // can be drawn on.
  m.billing.applyDiscount(newCharge, kCashier, 10000, "Hardship");
  EXPECT_EQ(pharmacy.prescription("RX-1")->paymentState, PaymentState::partPaid);
  m.billing.takeDeposit("P-1", kCashier, 50000, "pos", std::nullopt);
  m.billing.drawDeposit(m.billing.depositsOf("P-1").front().depositId, kCashier, 50000, newCharge);
  EXPECT_EQ(pharmacy.prescription("RX-1")->paymentState, PaymentState::paid);
  expectMoneyInvariants(m);
}

TEST_F(PharmacyTest, TheQueueIsTheNewestThreeHundredOfItsFilter) {
  m.patient("P-1");
  for (int i = 0; i < 305; ++i) {
    char at[32];
    // The first 300 rows run minute by minute from 00:00 to 04:59 on the 3rd, the last five from
    // 05:00 to 05:04 on the 4th. RX-1304 is therefore the newest of all.
    std::snprintf(at, sizeof at, "2026-03-0%dT%02d:%02d:00.000Z", i < 300 ? 3 : 4, (i / 60) % 24, i % 60);
    prescription("RX-" + std::to_string(1000 + i), "D-PCM", at);
  }
  prescription("RX-LATE", "D-PCM", "2026-03-03T23:30:00.000Z");  // the 4th at the facility
  // Once dispensed, RX-1304 leaves the open filter, so RX-1303 leads there, but it still heads
  // "all" and is one of the six under "today".
  m.db->prepare("UPDATE prescriptions SET status = 'dispensed' WHERE prescription_id = 'RX-1304'").run();
  const std::vector<PrescriptionItem> all = pharmacy.queue("all");
  ASSERT_EQ(all.size(), 300u);
  EXPECT_EQ(all.front().prescription.prescriptionId, "RX-1304");
  EXPECT_EQ(all.front().patientName, "Okafor, Ada");
  EXPECT_EQ(all.front().prescriberName, "A clinician");
  EXPECT_EQ(pharmacy.queue("open").front().prescription.prescriptionId, "RX-1303");
  EXPECT_EQ(pharmacy.queue("today").size(), 6u);  // five on the 4th and the one at 23:30 UTC
}

}  // namespace
}  // namespace morvanta::test
