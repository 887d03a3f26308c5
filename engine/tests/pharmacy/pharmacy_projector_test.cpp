/*
 * Checks how the pharmacy projector folds events into the prescription, payment, stock and count
 * tables, and that devices holding the same events end with the same rows. A helper builds events
 * as two other machines would write them; tests receive them in chosen orders, stamp them with a
 * server time, or replay them through a rebuild. Results are read as typed rows or compared as one
 * text dump of all the pharmacy tables. The running stock levels are also checked against a plain
 * sum over the stored movements. Where two events compete, the tests state which one stands and
 * compute the winner from the event ids when it depends on them.
 */
#include "pharmacy/pharmacy_projector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "core/money.h"
#include "pharmacy/pharmacy_rows.h"
#include "receiving_device.h"
#include "row_text.h"

namespace morvanta {
namespace {

using test::ReceivingDevice;

// The tables that the dumps compare. One left out of this list would be free to differ between
// devices without any of the dump comparisons noticing.
const std::vector<std::string> kPharmacyTables = {
    "prescriptions",   "pharmacy_payments", "pharmacy_payment_reversals", "stock_batches",    "stock_movements",
    "dispenses",       "stock_documents",   "stock_counts",               "stock_count_lines", "stock_batch_levels",
    "stock_level_batches", "stock_drug_levels"};

// The levels kept event by event are the plain sum over the stored movements,
// a group of movements that sum to nothing included.
void expectLevelsOfThePlainSum(ReceivingDevice& on) {
  using Rows = std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>>;
  // Reads two texts and two integers per row. It hides test::rowsOf inside this function, which is
  // why the text version below is called by its qualified name.
  const auto rowsOf = [&](const std::string& sql) {
    Rows out;
    Statement s = on.engine.db->prepare(sql);
    while (s.step()) out.emplace_back(s.text(0), s.text(1), s.int64(2), s.int64(3));
    return out;
  };
  // The number of movements is compared along with the sum, so a movement applied twice or left
  // behind shows up even where the quantities cancel out.
  EXPECT_EQ(rowsOf("SELECT store_id, batch_id, quantity, movement_count FROM stock_batch_levels ORDER BY 1, 2"),
            rowsOf("SELECT store_id, batch_id, SUM(quantity), COUNT(*) FROM stock_movements GROUP BY 1, 2 "
                   "ORDER BY 1, 2"));
  // Each level with its batch's columns, and each drug's summed by expiry,
  // from the movements of the batches whose receipt has arrived.
  const auto textsOf = [&](const std::string& sql) { return test::rowsOf(*on.engine.db, sql); };
  const std::string plainLevels =
      "SELECT m.store_id, m.batch_id, SUM(m.quantity) AS quantity, b.drug_id, b.batch_number, b.expires_on, "
      "b.unit_cost_kobo, b.received_quantity, b.supplier_id, b.goods_receipt_id, b.received_store_id, b.received_at "
      "FROM stock_movements AS m JOIN stock_batches AS b ON b.batch_id = m.batch_id GROUP BY m.store_id, m.batch_id";
  EXPECT_EQ(textsOf("SELECT * FROM stock_level_batches ORDER BY store_id, batch_id"),
            textsOf(plainLevels + " ORDER BY 1, 2"));
  // Levels below zero count towards the plain sum but not towards what is held: -4 units at 50
  // kobo lower the quantity by 4 and add 0, not -200, to the value.
  EXPECT_EQ(textsOf("SELECT * FROM stock_drug_levels ORDER BY drug_id, store_id, expires_on"),
            textsOf("SELECT drug_id, store_id, expires_on, COUNT(*), SUM(quantity), SUM(quantity <> 0), "
                    "SUM(quantity > 0), SUM(MAX(quantity, 0)), SUM(MAX(quantity, 0) * unit_cost_kobo) FROM (" +
                    plainLevels + ") GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"));
}

// Takes a time of day as HH:MM and places it on the one test day, in the text form in which the
// tables store times.
std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

const Actor kPharmacist{"U-PH", "pharmacist"};

Json line(const std::string& batch, Json quantity, const std::string& drug = "DR-1") {
  return {{"batch_id", batch}, {"drug_id", drug}, {"quantity", std::move(quantity)}};
}

// The pharmacy's events and its neighbours', as other devices write them.
struct Events {
  ReceivingDevice& d;
  test::EngineFixture& other;  // a third machine

  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload, const std::string& clock) {
    return d.event(type, aggregateId, std::move(payload), at(clock), kPharmacist);
  }
  // Writes an event on the third machine. Its clock is set before the append, so that the event
  // carries this time along with that machine's own device and event id.
  EventEnvelope onOther(const std::string& type, const std::string& aggregateId, Json payload,
                        const std::string& clock, const Actor& actor = kPharmacist) {
    other.clock.set(parseTime(at(clock)));
    NewEvent e;
    e.eventType = type;
    // The aggregate type is the part of the event type before the dot, so stock.count_opened gives
    // stock.
    e.aggregateType = type.substr(0, type.find('.'));
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    return other.store->append({std::move(e)}, actor).front();
  }
  // The quantity is passed as JSON, not as an integer, so that a test can put in a text or a
  // number past the limit.
  EventEnvelope issued(const std::string& rx, Json quantity = 10, const std::string& clock = "08:00") {
    return on("prescription.issued", rx,
              {{"prescription_id", rx}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"drug_id", "DR-1"},
               {"drug", "Amoxicillin 500 mg"}, {"dose", "500 mg"}, {"frequency", "tds"}, {"route", "oral"},
               {"duration_days", 5}, {"quantity", std::move(quantity)},
               {"allergy_override", {{"substance", "penicillin"}, {"reason", "Tolerated before"}}},
               {"tariff_schedule_id", "SCH-SELF"}, {"hmo_scheme_id", nullptr}, {"prescribed_by", "U-DOC"}},
              clock);
  }
  // The charge id includes the time, so two pricings of one prescription carry different charges
  // and the rows show which one stands.
  EventEnvelope priced(const std::string& rx, int quantity, int price, const std::string& clock) {
    return on("dispense.priced", rx,
              {{"prescription_id", rx}, {"patient_id", "P-1"}, {"visit_id", "V-1"}, {"drug_id", "DR-1"},
               {"quantity", quantity}, {"unit_price_kobo", price}, {"charge_id", "CH-" + rx + "-" + clock}},
              clock);
  }
  EventEnvelope dispensed(const std::string& id, const std::string& rx, Json lines, int quantity,
                          const std::string& clock) {
    return on("dispense.recorded", id,
              {{"dispense_id", id}, {"prescription_id", rx}, {"patient_id", "P-1"}, {"visit_id", "V-1"},
               {"drug_id", "DR-1"}, {"store_id", "ST-DISP"}, {"quantity", quantity}, {"lines", std::move(lines)},
               {"charge_id", "CH-1"}, {"balance_owed", 0}, {"dispensed_by", "U-PH"}},
              clock);
  }
  EventEnvelope returned(const std::string& dispense, const std::string& id, Json lines, const std::string& clock) {
    return on("dispense.returned", dispense,
              {{"dispense_id", dispense}, {"return_id", id}, {"store_id", "ST-DISP"}, {"lines", std::move(lines)},
               {"reason", "Not needed"}},
              clock);
  }
  EventEnvelope cancelled(const std::string& rx, const std::string& reason, const std::string& clock) {
    return on("prescription.cancelled", rx, {{"prescription_id", rx}, {"reason", reason}}, clock);
  }
  // Stock arrives in ST-MAIN while the dispenses here take from ST-DISP. Without a transfer
  // between them, ST-DISP goes below zero, and some tests rely on that.
  EventEnvelope receivedStock(const std::string& id, Json lines, const std::string& clock = "07:00") {
    return on("stock.received", id,
              {{"receipt_id", id}, {"store_id", "ST-MAIN"}, {"supplier_id", "SUP-1"}, {"supplier_invoice", "INV-7"},
               {"notes", "Cold chain kept"}, {"lines", std::move(lines)}},
              clock);
  }
  // The snapshot holds 20 of B-1 and 5 of B-2. B-3, which a sign-off below also adjusts, is left
  // out of it.
  EventEnvelope opened(const std::string& count, const std::string& clock = "10:00") {
    return on("stock.count_opened", count,
              {{"count_id", count}, {"store_id", "ST-DISP"}, {"blind", false}, {"opened_by", "U-PH"},
               {"snapshot", Json::array({{{"batch_id", "B-1"}, {"drug_id", "DR-1"}, {"system_quantity", 20}},
                                         {{"batch_id", "B-2"}, {"drug_id", "DR-2"}, {"system_quantity", 5}}})}},
              clock);
  }
  EventEnvelope recorded(const std::string& count, int b1, const std::string& clock, const std::string& by) {
    return on("stock.count_recorded", count,
              {{"count_id", count}, {"counted_by", by},
               {"lines", Json::array({{{"batch_id", "B-1"}, {"counted_quantity", b1}}})}},
              clock);
  }
  // The variance is worked out from the two figures, so an adjustment built here agrees with
  // itself: 17 counted against 20 expected gives -3.
  static Json adjustment(const std::string& batch, const std::string& drug, int counted, int expected) {
    return {{"batch_id", batch},     {"drug_id", drug},           {"counted_quantity", counted},
            {"expected_quantity", expected}, {"variance", counted - expected}, {"unit_cost_kobo", 50}};
  }
};

struct PharmacyProjectorTest : ::testing::Test {
  ReceivingDevice d;
  test::EngineFixture third{{}, "DEV-C-777777"};
  // Holds references to the two machines above, which are therefore declared before it.
  Events ev{d, third};

  template <typename Row>
  static std::vector<Row> rows(ReceivingDevice& on, const std::string& table, const std::string& where = "1") {
    // The row type supplies both the column list and the reader, which keeps the two in step.
    // Ordering by the first two columns gives the indexes used in the tests a fixed meaning.
    Statement s = on.engine.db->prepare(std::string("SELECT ") + Row::kColumns + " FROM " + table + " WHERE " +
                                        where + " ORDER BY 1, 2");
    std::vector<Row> out;
    while (s.step()) out.push_back(Row::read(s));
    return out;
  }
  static Prescription prescription(ReceivingDevice& on, const std::string& id) {
    auto all = rows<Prescription>(on, "prescriptions", "prescription_id = '" + id + "'");
    // An assertion that returns early cannot be used in a function with a return value, so a wrong
    // count is reported here and an empty row handed back, instead of calling front() on an empty
    // list.
    EXPECT_EQ(all.size(), 1u) << id;
    return all.empty() ? Prescription{} : all.front();
  }
  Prescription prescription(const std::string& id) { return prescription(d, id); }
  std::vector<StockMovement> movements(const std::string& where = "1") {
    return rows<StockMovement>(d, "stock_movements", where);
  }
  // Returns the outcome of the receive, which lists the refusals one by one with the projector
  // that made them.
  ReceiveOutcome receiveAll(const std::vector<EventEnvelope>& events) {
    return d.engine.store->receive(events, false, "cloud");
  }
};

// Movement ids are the event id with a suffix counted over the lines that were kept, not over the
// lines as written. Skipping an entry must therefore not leave a gap.
TEST_F(PharmacyProjectorTest, MovementIdsFollowTheKeptLines) {
  // Signed in the order received: a batch from one device applies in its order.
  const EventEnvelope receipt = ev.receivedStock("G-1", Json::array({line("B-2", 10, "DR-2")}));
  const EventEnvelope transfer =
      ev.on("stock.transferred", "T-1",
            {{"transfer_id", "T-1"}, {"from_store_id", "ST-MAIN"}, {"to_store_id", "ST-DISP"}, {"reason", "Top up"},
             {"lines", Json::array({line("B-1", 30), "not a line", line("B-2", 5, "DR-2")})}},
            "09:00");
  const EventEnvelope dispense =
      ev.dispensed("D-1", "RX-1", Json::array({line("B-1", 2), line("B-2", 1, ""), line("B-3", 1)}), 4, "09:10");
  const EventEnvelope opening = ev.opened("C-1");
  const EventEnvelope signOff = ev.on(
      "stock.count_signed_off", "C-1",
      {{"count_id", "C-1"}, {"signed_off_by", "U-CHIEF"},
       {"adjustments", Json::array({Events::adjustment("B-1", "DR-1", 20, 20), Events::adjustment("B-2", "DR-2", 2, 5),
                                    Events::adjustment("B-3", "DR-1", 7, 5)})}},
      "11:00");
  // The receipt goes first because it gives B-2 its drug, which the dispense line with an empty
  // drug needs. The opening goes before the sign-off, which names no store and takes it from the
  // count.
  d.receive({receipt, transfer, dispense, opening, signOff});

  const std::string t = transfer.eventId();
  std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> got;
  for (const auto& m : movements("event_id = '" + t + "'")) got.emplace_back(m.movementId, m.kind, m.storeId, m.quantity);
  // The text in the middle of the lines is skipped, so B-2 gets number 1 and not 2. Each kept line
  // gives two movements, out of one store and into the other, that sum to 0.
  EXPECT_EQ(got, (decltype(got){{t + ":in0", "transfer_in", "ST-DISP", 30},
                                 {t + ":in1", "transfer_in", "ST-DISP", 5},
                                 {t + ":out0", "transfer_out", "ST-MAIN", -30},
                                 {t + ":out1", "transfer_out", "ST-MAIN", -5}}));
  const auto docs = rows<StockDocument>(d, "stock_documents", "document_id = 'T-1'");
  ASSERT_EQ(docs.size(), 1u);
  // The document counts the kept lines, 2, and their units once: 30 + 5 = 35.
  EXPECT_EQ(std::tie(docs[0].kind, docs[0].storeId, docs[0].otherStoreId, docs[0].lineCount, docs[0].totalQuantity),
            std::make_tuple("transfer", "ST-MAIN", std::optional<std::string>("ST-DISP"), 2, 35));

  // A dispense's lines: ids by position; a line with an empty drug takes the
  // batch's, one naming none takes the dispense's.
  std::vector<std::pair<std::string, std::string>> dispensed;
  for (const auto& m : movements("event_id = '" + dispense.eventId() + "'")) dispensed.emplace_back(m.movementId, m.drugId);
  const std::string id = dispense.eventId();
  EXPECT_EQ(dispensed, (decltype(dispensed){{id + ":0", "DR-1"}, {id + ":1", "DR-2"}, {id + ":2", "DR-1"}}));

  // Variances 0, -3 and +2: three lines signed off, two movements.
  std::vector<std::pair<std::string, std::int64_t>> adjusted;
  for (const auto& m : movements("kind = 'count_adjustment'")) adjusted.emplace_back(m.movementId, m.quantity);
  // The line with variance 0 writes no movement and uses up no number, so the -3 of the second
  // line is number 0.
  EXPECT_EQ(adjusted, (decltype(adjusted){{signOff.eventId() + ":0", -3}, {signOff.eventId() + ":1", 2}}));
  const auto lines = rows<StockCountLine>(d, "stock_count_lines");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].variance, 0);
  EXPECT_EQ(lines[1].variance, -3);
  EXPECT_EQ(lines[2].variance, 2);
  // B-3 was not in the snapshot, so its snapshot quantity is 0, even though the sign-off expected
  // 5 of it.
  EXPECT_EQ(lines[2].snapshotQuantity, 0);
  EXPECT_EQ(movements("kind = 'count_adjustment'").front().storeId, "ST-DISP");
}

TEST_F(PharmacyProjectorTest, APrescriptionIsFilledReturnedAndCancelledInAnyOrderOfArrival) {
  // The dispense comes before the prescription: a placeholder, partly
  // dispensed while nothing says how much was prescribed.
  const auto lines = Json::array({line("B-1", 4), line("B-2", 6)});
  // The return comes first of all. Its movement and its document are stored at once, while the
  // returned figure has no dispense to go on yet.
  d.receive({ev.returned("D-1", "RT-1", Json::array({line("B-1", 4)}), "10:00")});
  EXPECT_EQ(movements("kind = 'return'").size(), 1u);
  EXPECT_EQ(rows<StockDocument>(d, "stock_documents", "document_id = 'RT-1'").size(), 1u);
  d.receive({ev.dispensed("D-1", "RX-1", lines, 10, "09:00")});
  Prescription rx = prescription("RX-1");
  // The placeholder takes the patient from the dispense and leaves the prescriber's part empty.
  // All 10 units are out, but with no quantity known the status cannot go beyond partly_dispensed.
  EXPECT_EQ(std::tie(rx.drug, rx.prescribedBy, rx.prescribedAt, rx.patientId, rx.status, rx.dispensedQuantity),
            std::make_tuple("", "", "", "P-1", "partly_dispensed", 10));
  const Dispense dispense = rows<Dispense>(d, "dispenses").front();
  EXPECT_EQ(dispense.returnedQuantity, 4);  // the return that came first counts now
  EXPECT_EQ(dispense.lines, dumpJson(lines));

  d.receive({ev.issued("RX-1", 10)});
  rx = prescription("RX-1");
  // The prescription now gives the quantity, and the 10 already dispensed reach it. The time of
  // the last dispense is kept from the event that came earlier.
  EXPECT_EQ(std::tie(rx.status, rx.drug, rx.prescribedAt, rx.lastDispensedAt),
            std::make_tuple("dispensed", "Amoxicillin 500 mg", at("08:00"), std::optional<std::string>(at("09:00"))));
  // The override is stored as JSON text with its keys in the order they were written.
  EXPECT_EQ(rx.allergyOverride, R"({"substance":"penicillin","reason":"Tolerated before"})");
  // A full return never moves it back.
  d.receive({ev.returned("D-1", "RT-2", Json::array({line("B-2", 6)}), "10:30")});
  EXPECT_EQ(rows<Dispense>(d, "dispenses").front().returnedQuantity, 10);
  rx = prescription("RX-1");
  // Both returns together bring back 4 + 6 = 10, yet the dispensed quantity stays 10: returns are
  // kept on the dispense and are not taken off the prescription.
  EXPECT_EQ(std::tie(rx.status, rx.dispensedQuantity), std::make_tuple("dispensed", 10));
  d.receive({ev.cancelled("RX-1", "Wrong patient", "11:00")});
  // A cancellation outranks the status of a prescription already handed over in full.
  EXPECT_EQ(prescription("RX-1").status, "cancelled");

  // A priced one waits; the status follows the pricing's quantity.
  d.receive({ev.issued("RX-2", 10), ev.priced("RX-2", 6, 1500, "08:30")});
  EXPECT_EQ(prescription("RX-2").status, "priced");
  d.receive({ev.dispensed("D-2", "RX-2", Json::array({line("B-1", 6)}), 6, "09:00")});
  // 10 were prescribed but 6 were priced; once a pricing stands, its quantity is the one to reach,
  // so 6 dispensed complete it.
  EXPECT_EQ(prescription("RX-2").status, "dispensed");

  // Other events, the theatre's notice among them, change nothing.
  const std::string before = d.dump(kPharmacyTables);
  // The theatre's notice has a store and lines like a stock event but must write no movement. The
  // second event has a familiar prefix with an unfamiliar ending and must be passed over too.
  d.receive({ev.on("theatre.supplies_moved", "ST-TH", {{"store_id", "ST-TH"}, {"lines", lines}}, "12:00"),
             ev.on("prescription.renewed", "RX-1", {{"prescription_id", "RX-1"}}, "12:00")});
  EXPECT_EQ(d.dump(kPharmacyTables), before);
}

// A receipt becomes one row for each charge it pays, and a reversal is stored on its own row, so
// neither has to wait for the other to arrive.
TEST_F(PharmacyProjectorTest, PaymentsAndTheirReversals) {
  d.receive({ev.on("dispense.payment_recorded", "RC-1",
                   {{"receipt_id", "RC-1"}, {"receipt_number", "MVH-R-1"},
                    {"allocations", Json::array({{{"charge_id", "CH-1"}, {"amount_kobo", 1000}},
                                                 {{"charge_id", "CH-2"}, {"amount_kobo", 500}},
                                                 {{"charge_id", "CH-1"}, {"amount_kobo", 250}}})}},
                   "09:00"),
             ev.on("dispense.payment_recorded", "RC-2", {{"receipt_id", "RC-2"}}, "09:00"),
             ev.on("dispense.payment_reversed", "RC-3", {{"receipt_id", "RC-3"}}, "09:00")});
  const auto paid = rows<PharmacyPayment>(d, "pharmacy_payments");
  ASSERT_EQ(paid.size(), 2u);  // no allocations, no rows
  // CH-1 is named twice in the allocations, and its amounts are added into one row: 1000 + 250 =
  // 1250.
  EXPECT_EQ(std::tie(paid[0].chargeId, paid[0].amountKobo), std::make_tuple("CH-1", 1250));
  EXPECT_EQ(std::tie(paid[1].chargeId, paid[1].amountKobo), std::make_tuple("CH-2", 500));
  // A reversal that came before its payment still voids it; its reason
  // defaults to empty text.
  const auto reversed = rows<PharmacyPaymentReversal>(d, "pharmacy_payment_reversals");
  ASSERT_EQ(reversed.size(), 1u);
  EXPECT_EQ(reversed[0].reason, "");
}

TEST_F(PharmacyProjectorTest, BrokenNumbersAreRefusedAndTheRestApplied) {
  struct Case {
    std::string label;
    EventEnvelope event;
  };
  // Each event breaks a single rule. In the receipt G-3, quantity and unit cost are both exactly
  // at their limits and acceptable alone; it is their product that goes past the money bound.
  const std::vector<Case> refused = {
      {"quantity as text", ev.issued("RX-2", "3")},
      {"quantity past the unit bound", ev.issued("RX-4", kMaxUnits + 1)},
      {"line quantity near 2^62",
       ev.dispensed("D-2", "RX-9", Json::array({line("B-1", std::int64_t{1} << 62)}), 1, "09:00")},
      {"price past the money bound",
       ev.on("dispense.priced", "RX-1",
             {{"prescription_id", "RX-1"}, {"quantity", 2}, {"unit_price_kobo", kMaxAmountKobo + 1}}, "08:30")},
      {"unit cost past the money bound",
       ev.receivedStock("G-2", Json::array({{{"batch_id", "B-9"}, {"quantity", 1},
                                             {"unit_cost_kobo", kMaxAmountKobo + 1}}}))},
      {"a receipt's cost past the money bound",
       ev.receivedStock("G-3", Json::array({{{"batch_id", "B-8"}, {"quantity", kMaxUnits},
                                             {"unit_cost_kobo", kMaxAmountKobo}}}))},
      {"variance as a list",
       ev.on("stock.count_signed_off", "C-1",
             {{"count_id", "C-1"}, {"adjustments", Json::array({{{"batch_id", "B-1"}, {"variance", Json::array({1})}}})}},
             "11:00")},
  };
  // Sound events travel in the same delivery as the broken ones, so the test can show that a
  // refusal does not hold up or undo its neighbours.
  std::vector<EventEnvelope> batch = {
      ev.issued("RX-1", 2),
      ev.receivedStock("G-1", Json::array({{{"batch_id", "B-1"}, {"drug_id", "DR-1"}, {"quantity", kMaxUnits},
                                            {"unit_cost_kobo", 1000}}})),
  };
  // A price at the bound is taken.
  batch.push_back(ev.on("dispense.priced", "RX-1",
                        {{"prescription_id", "RX-1"}, {"quantity", 2}, {"unit_price_kobo", kMaxAmountKobo}}, "08:20"));
  std::set<std::string> refusedIds;
  for (const auto& c : refused) {
    batch.push_back(c.event);
    refusedIds.insert(c.event.eventId());
  }
  ReceiveOutcome outcome = receiveAll(batch);
  std::set<std::string> got;
  for (const auto& r : outcome.refusals) {
    EXPECT_EQ(r.projector, "pharmacy") << r.error;
    got.insert(r.eventId);
  }
  // Equality in both directions: no broken event got in, and no sound one was turned away.
  EXPECT_EQ(got, refusedIds);

  const Prescription rx = prescription("RX-1");
  EXPECT_EQ(rx.quantity, 2);
  EXPECT_EQ(std::tie(rx.unitPriceKobo, rx.pricedAt),
            std::make_tuple(std::optional<std::int64_t>(kMaxAmountKobo), std::optional<std::string>(at("08:20"))));
  const auto receipt = rows<StockDocument>(d, "stock_documents", "document_id = 'G-1'");
  ASSERT_EQ(receipt.size(), 1u);
  // The largest quantity allowed, at 1000 kobo a unit, is still within the money bound and is
  // stored in full.
  EXPECT_EQ(receipt[0].totalCostKobo, kMaxUnits * 1000);
  // A refused dispense must not leave the placeholder it would have made for RX-9, nor a refused
  // prescription its row.
  EXPECT_EQ(rows<Prescription>(d, "prescriptions", "prescription_id <> 'RX-1'").size(), 0u);
  // batch[1] is the receipt G-1, so this depends on the order of the list above. Any other
  // movement would come from an event that was refused.
  EXPECT_EQ(movements("event_id <> '" + batch[1].eventId() + "'").size(), 0u);
  // The refused sign-off would have been the first word of count C-1, so no count row may remain.
  EXPECT_EQ(rows<StockCount>(d, "stock_counts").size(), 0u);
}

// Values no signed document carries (fractions, 2^63) but an envelope read
// from elsewhere may: the projector's own readers decide.
TEST_F(PharmacyProjectorTest, NumbersAreWholeAndWithin64Bits) {
  struct Case {
    std::string label;
    Json quantity;
    std::optional<std::int64_t> stored;  // none: refused
  };
  // 2^63 is one more than the largest signed 64-bit integer. It is tried both as an unsigned
  // integer and as a double, because JSON holds the two as different kinds of number.
  const std::vector<Case> cases = {
      {"a fraction is cut", 2.9, 2},
      {"toward zero", -2.9, -2},
      {"null is none", nullptr, std::nullopt},
      {"a text", "3", std::nullopt},
      {"2^63", std::uint64_t{9223372036854775808ULL}, std::nullopt},
      {"2^63 as a double", 9223372036854775808.0, std::nullopt},
      {"past the unit bound", kMaxUnits + 1, std::nullopt},
  };
  PharmacyProjector projector;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The quantity is replaced in the JSON of a finished envelope, and apply is called directly,
    // so that what is tested is how the projector itself reads the number.
    Json j = ev.issued("RX-1").toJson();
    j["payload"]["quantity"] = c.quantity;
    const EventEnvelope e = EventEnvelope::fromJson(j);
    // An empty stored value stands for two outcomes in the table: null is accepted and stored as
    // no quantity, while the others are refused. The null check tells them apart.
    if (c.stored || c.quantity.is_null()) {
      d.engine.db->transaction([&] { projector.apply(*d.engine.db, e); });
      // The cases share RX-1, so an accepted event also has to replace the quantity left by the
      // one before it.
      EXPECT_EQ(prescription("RX-1").quantity, c.stored);
    } else {
      EXPECT_ANY_THROW(d.engine.db->transaction([&] { projector.apply(*d.engine.db, e); }));
    }
  }
}

// Each set of events is delivered in different orders, and the tables must come out the same. The
// check that follows pins down which result they agree on, since agreeing on a wrong one would
// pass the comparison.
TEST_F(PharmacyProjectorTest, DevicesEndTheSameWhateverCameFirst) {
  using Check = std::function<void(PharmacyProjectorTest&, ReceivingDevice&)>;
  struct Set {
    std::string label;
    std::vector<EventEnvelope> events;
    // A set without a check of its own still goes through the comparison and the check of the
    // levels.
    Check check = [](PharmacyProjectorTest&, ReceivingDevice&) {};
  };
  const EventEnvelope dispense1 = ev.dispensed("D-1", "RX-1", Json::array({line("B-1", 4)}), 4, "09:00");
  // Two pricings under one server time: the greater event id stands.
  const EventEnvelope reversedFirst =
      ev.on("dispense.payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "First"}}, "09:10");
  // The second reversal of receipt RC-1 comes from the third machine with another reason, so that
  // a choice between the two has to be made.
  const EventEnvelope reversedSecond =
      ev.onOther("dispense.payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Second"}}, "09:20");
  // The two pricings were written a minute apart, but the server time is the same for both, so
  // that time cannot decide between them.
  const EventEnvelope pricedA = ReceivingDevice::stamped(ev.priced("RX-1", 10, 1500, "08:10"), at("08:30"));
  const EventEnvelope pricedB = ReceivingDevice::stamped(ev.priced("RX-1", 8, 1200, "08:11"), at("08:30"));
  // Two sign-offs of one count from two machines, and an abandonment.
  const EventEnvelope signedA = ev.on(
      "stock.count_signed_off", "C-1",
      {{"count_id", "C-1"}, {"store_id", "ST-DISP"}, {"signed_off_by", "U-A"},
       {"adjustments", Json::array({Events::adjustment("B-1", "DR-1", 17, 20), Events::adjustment("B-2", "DR-2", 5, 5)})}},
      "11:00");
  // The same count closed by another machine with other figures: 19 - 20 = -1 for B-1 and 7 - 5 =
  // 2 for B-2, where the first sign-off has -3 and 0.
  const EventEnvelope signedB = ev.onOther(
      "stock.count_signed_off", "C-1",
      {{"count_id", "C-1"}, {"store_id", "ST-DISP"}, {"signed_off_by", "U-B"},
       {"adjustments", Json::array({Events::adjustment("B-1", "DR-1", 19, 20), Events::adjustment("B-2", "DR-2", 7, 5)})}},
      "11:05");
  const EventEnvelope abandoned =
      ev.onOther("stock.count_abandoned", "C-1", {{"count_id", "C-1"}, {"reason", "Power cut"}}, "11:02");

  const std::vector<Set> sets = {
      {"every kind of event",
       {ev.receivedStock("G-1", Json::array({{{"batch_id", "B-1"}, {"drug_id", "DR-1"}, {"batch_number", "AMX-1"},
                                              {"expires_on", "2027-01-31"}, {"quantity", 100}, {"unit_cost_kobo", 50}},
                                             {{"batch_id", "B-2"}, {"drug_id", "DR-2"}, {"quantity", 20},
                                              {"unit_cost_kobo", 75}}})),
        ev.on("stock.transferred", "T-1",
              {{"transfer_id", "T-1"}, {"from_store_id", "ST-MAIN"}, {"to_store_id", "ST-DISP"},
               {"lines", Json::array({line("B-1", 40)})}},
              "07:30"),
        ev.on("stock.written_off", "W-1",
              {{"write_off_id", "W-1"}, {"store_id", "ST-MAIN"}, {"kind", "damage"}, {"authorised_by", "U-CHIEF"},
               {"lines", Json::array({line("B-2", 2, "DR-2")})}},
              "07:40"),
        ev.issued("RX-1", 10), ev.priced("RX-1", 10, 1500, "08:10"), ev.priced("RX-1", 8, 1200, "08:20"),
        ev.on("dispense.payment_recorded", "RC-1",
              {{"receipt_id", "RC-1"}, {"allocations", Json::array({{{"charge_id", "CH-1"}, {"amount_kobo", 9600}}})}},
              "08:30"),
        ev.on("dispense.payment_reversed", "RC-1", {{"receipt_id", "RC-1"}, {"reason", "Wrong patient"}}, "08:40"),
        dispense1, ev.dispensed("D-2", "RX-1", Json::array({line("B-1", 4)}), 4, "09:30"),
        ev.returned("D-1", "RT-1", Json::array({line("B-1", 1)}), "10:00"),
        ev.on("immunisation.vaccine_issued", "VI-1",
              {{"issue_id", "VI-1"}, {"store_id", "ST-EPI"}, {"session_date", "2026-03-04"},
               {"lines", Json::array({line("B-2", 3, "DR-2")})}},
              "08:00"),
        ev.on("immunisation.vaccine_returned", "VI-1",
              {{"store_id", "ST-EPI"}, {"lines", Json::array({line("B-2", 1, "DR-2")})}}, "12:00"),
        ev.on("theatre.consumables_used", "TC-1",
              {{"store_id", "ST-TH"}, {"case_id", "CASE-1"}, {"lines", Json::array({line("B-1", 1)})}}, "09:45"),
        ev.opened("C-1"), ev.recorded("C-1", 18, "10:20", "U-A"), ev.recorded("C-1", 17, "10:25", "U-B"),
        signedA, abandoned},
       [](PharmacyProjectorTest&, ReceivingDevice& on) {
         const Prescription rx = prescription(on, "RX-1");
         // The later pricing, for 8, stands over the one for 10, and the two dispenses of 4 reach
         // it. The unit returned does not lower the 8.
         EXPECT_EQ(std::tie(rx.status, rx.pricedQuantity, rx.dispensedQuantity),
                   std::make_tuple("dispensed", std::optional<std::int64_t>(8), 8));
         const auto count = rows<StockCount>(on, "stock_counts");
         // A sign-off stands over an abandonment, even one written later: 11:02 against 11:00. No
         // reason for abandoning is left on the row.
         EXPECT_EQ(std::tie(count[0].status, count[0].closedBy, count[0].abandonReason),
                   std::make_tuple("signed_off", std::optional<std::string>("U-A"), std::optional<std::string>()));
         // Two people counted B-1, 18 at 10:20 and 17 at 10:25; the later recording stands.
         EXPECT_EQ(rows<StockCountLine>(on, "stock_count_lines")[0].countedQuantity, 17);
       }},
      {"a receipt noticed twice, from two machines",
       {ev.on("dispense.payment_recorded", "RC-1",
              {{"receipt_id", "RC-1"}, {"receipt_number", "MVH-R-1"},
               {"allocations", Json::array({{{"charge_id", "CH-1"}, {"amount_kobo", 1000}},
                                            {{"charge_id", "CH-2"}, {"amount_kobo", 500}}})}},
              "09:00"),
        ev.onOther("dispense.payment_recorded", "RC-1",
                   {{"receipt_id", "RC-1"}, {"receipt_number", "MVH-R-9"},
                    {"allocations", Json::array({{{"charge_id", "CH-3"}, {"amount_kobo", 300}},
                                                 {{"charge_id", "CH-1"}, {"amount_kobo", 800}}})}},
                   "09:05")},
       [](PharmacyProjectorTest&, ReceivingDevice& on) {
         // Charge by charge, the earliest notice paying it stands.
         std::vector<std::tuple<std::string, std::int64_t, std::optional<std::string>>> got;
         for (const auto& p : rows<PharmacyPayment>(on, "pharmacy_payments")) {
           got.emplace_back(p.chargeId, p.amountKobo, p.receiptNumber);
         }
         using Paid = std::vector<std::tuple<std::string, std::int64_t, std::optional<std::string>>>;
         // Both notices pay CH-1, and the earlier one's 1000 stands; the amounts are not added to
         // 1800. CH-3 is named by the later notice alone and keeps that notice's receipt number.
         EXPECT_EQ(got, (Paid{{"CH-1", 1000, "MVH-R-1"}, {"CH-2", 500, "MVH-R-1"}, {"CH-3", 300, "MVH-R-9"}}));
       }},
      {"two pricings under one server time",
       {ev.issued("RX-1", 10), pricedA, pricedB},
       [&](PharmacyProjectorTest&, ReceivingDevice& on) {
         const std::string winner = std::max(pricedA.eventId(), pricedB.eventId());
         // With equal times of record the greater event id wins, which gives each device the same
         // answer without asking another.
         EXPECT_EQ(prescription(on, "RX-1").pricedEventId, winner);
       }},
      {"two sign-offs and an abandonment from two machines",
       {ev.opened("C-1"), ev.recorded("C-1", 18, "10:20", "U-A"), signedA, signedB, abandoned},
       [&](PharmacyProjectorTest&, ReceivingDevice& on) {
         const auto count = rows<StockCount>(on, "stock_counts");
         // For closings the smaller event id stands, the opposite of the pricings above; either
         // rule works as long as each device applies the same one.
         EXPECT_EQ(count[0].closedEventId, std::min(signedA.eventId(), signedB.eventId()));
         // Only the standing sign-off's movements: A moves B-1 by -3; B moves B-1 by -1 and B-2 by +2.
         // Which stands depends on the two machines' event ids.
         const bool aStands = signedA.eventId() < signedB.eventId();
         auto moved = rows<StockMovement>(on, "stock_movements");
         std::vector<std::tuple<std::string, std::int64_t>> got;
         for (const auto& m : moved) got.emplace_back(m.eventId, m.quantity);
         // Sorted by event id and then quantity, so that the -1 of the second sign-off comes
         // before its 2, as in the expected list.
         std::sort(got.begin(), got.end());
         using Moves = std::vector<std::tuple<std::string, std::int64_t>>;
         const Moves expected = aStands ? Moves{{signedA.eventId(), -3}} : Moves{{signedB.eventId(), -1}, {signedB.eventId(), 2}};
         EXPECT_EQ(got, expected);
       }},
      {"two recordings of one batch at one server time",
       {ev.opened("C-1"), ReceivingDevice::stamped(ev.recorded("C-1", 18, "10:20", "U-A"), at("10:30")),
        ReceivingDevice::stamped(ev.onOther("stock.count_recorded", "C-1",
                                            {{"count_id", "C-1"},
                                             {"lines", Json::array({{{"batch_id", "B-1"}, {"counted_quantity", 16}}})}},
                                            "10:21"),
                                 at("10:30"))}},
      {"two cancellations and two reversal notices",
       {ev.issued("RX-1", 10), ev.cancelled("RX-1", "Duplicate", "09:00"),
        ev.onOther("prescription.cancelled", "RX-1", {{"prescription_id", "RX-1"}, {"reason", "Allergy"}}, "09:00"),
        reversedFirst, reversedSecond},
       [&](PharmacyProjectorTest&, ReceivingDevice& on) {
         // Event ids come from each machine's own clock and randomness: the smaller stands.
         const bool firstStands = reversedFirst.eventId() < reversedSecond.eventId();
         EXPECT_EQ(rows<PharmacyPaymentReversal>(on, "pharmacy_payment_reversals")[0].reason,
                   firstStands ? "First" : "Second");
       }},
      {"an opening after the abandonment, a return before its dispense",
       {ev.on("stock.count_abandoned", "C-2", {{"count_id", "C-2"}}, "11:00"),
        ev.on("stock.count_opened", "C-2", {{"count_id", "C-2"}, {"store_id", "ST-DISP"}, {"blind", "no"}}, "10:00"),
        ev.returned("D-1", "RT-1", Json::array({line("B-1", 2)}), "10:00"), dispense1},
       [](PharmacyProjectorTest&, ReceivingDevice& on) {
         const auto count = rows<StockCount>(on, "stock_counts");
         // The later closing is known before the opening, which then fills in the store without
         // opening the count again. A blind flag that is text and not a boolean is stored as true.
         EXPECT_EQ(std::tie(count[0].status, count[0].blind, count[0].storeId),
                   std::make_tuple("abandoned", true, "ST-DISP"));
         EXPECT_EQ(rows<Dispense>(on, "dispenses")[0].returnedQuantity, 2);
       }},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.label);
    ReceivingDevice device;  // a log of this set alone, for the rebuild
    // Delivers the events in different orders and compares the dumps. The device is left holding
    // the set, which the two checks below read.
    test::expectSameInEveryOrder(device.replay({"pharmacy"}), s.events, kPharmacyTables);
    // Stops at the first set that fails, since the checks after it would report the same trouble
    // again.
    if (HasFailure()) return;
    expectLevelsOfThePlainSum(device);
    s.check(*this, device);
  }
}

// A rebuild works each prescription's figures out once, at the end of its
// replay: it must leave them as folding the log event by event in its order
// does, a dispense reported again under another prescription included.
TEST_F(PharmacyProjectorTest, ARebuildFiguresPrescriptionsAsTheLogFoldedInItsOrder) {
  // Reports the dispense D-1 once more from the third machine with the same 4 units, under another
  // prescription or, when given null, under none.
  auto movedTo = [&](const Json& rx, const std::string& clock) {
    return ev.onOther("dispense.recorded", "D-1",
                      {{"dispense_id", "D-1"}, {"prescription_id", rx}, {"patient_id", "P-1"}, {"drug_id", "DR-1"},
                       {"store_id", "ST-DISP"}, {"quantity", 4}, {"lines", Json::array({line("B-1", 4)})}},
                      clock);
  };
  // Both prescriptions are for 4 units, so the single dispense is enough to complete whichever of
  // them it belongs to.
  const std::vector<EventEnvelope> start = {ev.receivedStock("G-1", Json::array({line("B-1", 20)})),
                                            ev.issued("RX-1", 4, "08:00"), ev.issued("RX-2", 4, "08:01"),
                                            ev.dispensed("D-1", "RX-1", Json::array({line("B-1", 4)}), 4, "09:00")};
  struct Case {
    const char* label;
    std::vector<EventEnvelope> then;
  };
  // The last report decides where the dispense belongs. The cases vary what happens to the
  // prescription it left: nothing more, a later pricing, an earlier pricing for more units, or the
  // dispense coming back.
  const std::vector<Case> cases = {
      {"moved to another", {movedTo("RX-2", "09:30")}},
      {"moved to none", {movedTo(nullptr, "09:30")}},
      {"moved, then the first priced", {movedTo("RX-2", "09:30"), ev.priced("RX-1", 4, 100, "10:00")}},
      {"priced for more, then moved", {ev.priced("RX-1", 8, 100, "08:30"), movedTo("RX-2", "09:30")}},
      {"moved there and back", {movedTo("RX-2", "09:30"), movedTo("RX-1", "09:40")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    for (const auto* list : {&start, &c.then}) {
      // Delivered one at a time, each stamped with its own device time, so that the order of the
      // log and the order of folding are the same.
      for (const EventEnvelope& e : *list) device.receive({ReceivingDevice::stamped(e, e.deviceTimeCorrected())});
    }
    // The state left by folding is taken before the rebuild, which works over the same tables and
    // would otherwise leave nothing to compare with.
    const std::string folded = device.dump(kPharmacyTables);
    device.replay({"pharmacy"}).rebuild();
    EXPECT_EQ(device.dump(kPharmacyTables), folded);
  }
}

// A prescription's figures, worked out one at a time as events fold and all
// at once at a rebuild's end: each step of the status's precedence.
TEST_F(PharmacyProjectorTest, APrescriptionsFiguresTakeTheStatusOfTheFirstThatHolds) {
  const EventEnvelope dispensed4 = ev.dispensed("D-1", "RX-1", Json::array({line("B-1", 4)}), 4, "09:00");
  struct Case {
    const char* label;
    std::vector<EventEnvelope> events;
    std::string status;
    std::int64_t dispensed;
  };
  // The status goes by the first rule that holds: cancelled, then dispensed once the priced
  // quantity, or failing that the issued one, is reached, then partly dispensed, priced, issued.
  // With 10 issued and 4 priced, 4 dispensed is complete; with 10 priced it is a part.
  const std::vector<Case> cases = {
      {"issued", {ev.issued("RX-1", 10)}, "issued", 0},
      {"priced", {ev.issued("RX-1", 10), ev.priced("RX-1", 10, 100, "08:30")}, "priced", 0},
      {"part of the issued quantity", {ev.issued("RX-1", 10), ev.priced("RX-1", 10, 100, "08:30"), dispensed4},
       "partly_dispensed", 4},
      {"the priced quantity, short of the issued", {ev.issued("RX-1", 10), ev.priced("RX-1", 4, 100, "08:30"), dispensed4},
       "dispensed", 4},
      {"no quantity to reach yet", {dispensed4}, "partly_dispensed", 4},
      {"cancelled after a dispense", {ev.issued("RX-1", 4), dispensed4, ev.cancelled("RX-1", "Stopped", "10:00")},
       "cancelled", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    for (const EventEnvelope& e : c.events) device.receive({ReceivingDevice::stamped(e, e.deviceTimeCorrected())});
    // The order matters: the first pass reads the rows as folding left them, the second rebuilds
    // the same device and expects the same figures.
    for (bool rebuilt : {false, true}) {
      if (rebuilt) device.replay({"pharmacy"}).rebuild();
      const Prescription rx = prescription(device, "RX-1");
      EXPECT_EQ(std::tie(rx.status, rx.dispensedQuantity), std::tie(c.status, c.dispensed)) << rebuilt;
      // The time of the last dispense is set just where something was dispensed; the cases with a
      // dispense all use the one from 09:00.
      EXPECT_EQ(rx.lastDispensedAt, c.dispensed > 0 ? std::optional<std::string>(at("09:00")) : std::nullopt) << rebuilt;
    }
  }
}

// A rebuild sums every dispense's returns once, at its end, and makes the
// indexes it set aside again: the tables and the indexes must be as folding
// the log event by event left them.
TEST_F(PharmacyProjectorTest, ARebuildSumsReturnsAndRemakesItsIndexesAsFoldingLeftThem) {
  const EventEnvelope stock = ev.receivedStock("G-1", Json::array({line("B-1", 20), line("B-2", 20)}));
  const EventEnvelope dispense1 =
      ev.dispensed("D-1", "RX-1", Json::array({line("B-1", 4), line("B-2", 2)}), 6, "09:00");
  struct Case {
    const char* label;
    std::vector<EventEnvelope> events;
  };
  // The cases cover no return, several for one dispense, one that arrived ahead of its dispense,
  // and one with no dispense row to add it to. The third also has a second dispense that must keep
  // its returned figure of 0.
  const std::vector<Case> cases = {
      {"no return", {stock, ev.issued("RX-1", 6), dispense1}},
      {"two returns after the dispense",
       {stock, ev.issued("RX-1", 6), dispense1, ev.returned("D-1", "RT-1", Json::array({line("B-2", 2)}), "10:00"),
        ev.returned("D-1", "RT-2", Json::array({line("B-1", 1)}), "11:00")}},
      {"a return before its dispense, another dispense untouched",
       {stock, ev.returned("D-1", "RT-1", Json::array({line("B-2", 2)}), "08:30"), ev.issued("RX-1", 6), dispense1,
        ev.dispensed("D-2", "RX-1", Json::array({line("B-1", 1)}), 1, "09:10")}},
      {"a return whose dispense never came", {stock, ev.returned("D-9", "RT-1", Json::array({line("B-1", 3)}), "10:00")}},
  };
  // Lists name, table and definition of each index. SQLite keeps no definition text for the
  // indexes it makes by itself for a key or unique constraint, so that column may be null.
  auto indexes = [](ReceivingDevice& on) {
    Statement s = on.engine.db->prepare("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name");
    std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> out;
    while (s.step()) out.emplace_back(s.text(0), s.text(1), s.optText(2));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    for (const EventEnvelope& e : c.events) device.receive({ReceivingDevice::stamped(e, e.deviceTimeCorrected())});
    const std::string folded = device.dump(kPharmacyTables);
    // Taken before the rebuild, since the rebuild drops and makes the indexes again. One forgotten
    // there would change no row and so would escape the comparison of the tables.
    const auto indexed = indexes(device);
    device.replay({"pharmacy"}).rebuild();
    EXPECT_EQ(device.dump(kPharmacyTables), folded);
    EXPECT_EQ(indexes(device), indexed);
  }
}

TEST_F(PharmacyProjectorTest, AServerTimeMovesTheTimesOfRecordButNotWhenItHappened) {
  const std::vector<EventEnvelope> events = {
      ev.receivedStock("G-1", Json::array({line("B-1", 10)}), "08:00"),
      ev.issued("RX-1", 2, "08:01"),
      ev.dispensed("D-1", "RX-1", Json::array({line("B-1", 2)}), 2, "08:02"),
      ev.opened("C-1", "08:03"),
      ev.recorded("C-1", 8, "08:04", "U-A"),
  };
  d.receive(events);
  // The same events with a server time one hour on. The first device gets them a second time and
  // has to revise its rows; the fresh one sees them just in this form.
  const std::vector<EventEnvelope> later = ReceivingDevice::stampedLater(events, std::chrono::hours(1));
  d.receive(later);
  ReceivingDevice fresh;
  fresh.receive(later);
  EXPECT_EQ(d.dump(kPharmacyTables), fresh.dump(kPharmacyTables));
  const auto moved = movements();
  // The receipt written at 08:00 is now recorded at 09:00, while the time it happened stays 08:00.
  // What was held at a given moment would shift if both moved.
  EXPECT_EQ(std::tie(moved[0].recordedAt, moved[0].happenedAt), std::make_tuple(at("09:00"), at("08:00")));
  const auto counted = rows<StockCountLine>(d, "stock_count_lines");
  // A counted line keeps the same two times: 08:04 when counted, 09:04 on record.
  EXPECT_EQ(std::tie(counted[0].countedAt, counted[0].countedHappenedAt),
            std::make_tuple(std::optional<std::string>(at("09:04")), std::optional<std::string>(at("08:04"))));
}

// A sign-off naming no store adjusts the count's store, unknown until the
// opening arrives: applied again for its time of record, its adjustment and
// the level it keeps move there, none left behind.
TEST_F(PharmacyProjectorTest, AnAdjustmentAppliedAgainMovesItsLevelToTheCountsStore) {
  const EventEnvelope signedOff =
      ev.on("stock.count_signed_off", "C-1",
            {{"count_id", "C-1"}, {"adjustments", Json::array({Events::adjustment("B-1", "DR-1", 17, 20)})}}, "11:00");
  // The sign-off was written first and is applied first, so its adjustment is stored under an
  // empty store.
  d.receive({signedOff, ev.opened("C-1")});
  EXPECT_EQ(movements()[0].storeId, "");
  // The same event again, now with a server time. It replaces its own movement, and by now the
  // count's store is known.
  d.receive({ReceivingDevice::stamped(signedOff, at("11:30"))});
  EXPECT_EQ(movements()[0].storeId, "ST-DISP");
  Statement s = d.engine.db->prepare("SELECT store_id || ' ' || batch_id || ' ' || quantity FROM stock_batch_levels");
  std::vector<std::string> levels;
  while (s.step()) levels.push_back(s.text(0));
  // One level remains, 17 - 20 = -3 in ST-DISP. Were the old level not taken down as the movement
  // changed store, a second row with an empty store would be listed here.
  EXPECT_EQ(levels, (std::vector<std::string>{"ST-DISP B-1 -3"}));
  expectLevelsOfThePlainSum(d);
}

// Stock dispensed from a batch before its receipt arrives is in no drug's
// sums until the receipt joins it to its batch; a second receipt of the
// batch under a new expiry and cost moves every store's level of it to the
// new expiry, nothing left under the old.
TEST_F(PharmacyProjectorTest, AReceiptJoinsTheLevelsBeforeItAndAnotherMovesThemToItsExpiry) {
  // Puts each row into one text, so a whole level with its store, expiry, quantity and value is
  // compared at once.
  const auto drugLevels = [&] {
    std::vector<std::string> out;
    Statement s = d.engine.db->prepare(
        "SELECT drug_id || ' ' || store_id || ' ' || expires_on || ' ' || quantity || ' ' || held_value_kobo "
        "FROM stock_drug_levels ORDER BY 1");
    while (s.step()) out.push_back(s.text(0));
    return out;
  };
  // Receipts made here are for the same batch and quantity, 10 of B-1, and differ in id, expiry
  // and unit cost.
  const auto receipt = [&](const std::string& id, const std::string& expiresOn, int unitCost) {
    return ev.receivedStock(id, Json::array({{{"batch_id", "B-1"}, {"drug_id", "DR-1"}, {"batch_number", "AMX-1"},
                                              {"expires_on", expiresOn}, {"quantity", 10},
                                              {"unit_cost_kobo", unitCost}}}));
  };
  d.receive({ev.dispensed("D-1", "RX-1", Json::array({line("B-1", 4)}), 4, "09:00")});
  EXPECT_TRUE(drugLevels().empty());
  d.receive({receipt("G-1", "2027-01-31", 50)});
  // The 4 units dispensed earlier now appear as -4 with a value of 0, because a level below zero
  // holds nothing; ST-MAIN holds 10 x 50 = 500.
  EXPECT_EQ(drugLevels(), (std::vector<std::string>{"DR-1 ST-DISP 2027-01-31 -4 0", "DR-1 ST-MAIN 2027-01-31 10 500"}));
  expectLevelsOfThePlainSum(d);
  d.receive({receipt("G-2", "2027-06-30", 70)});
  // The new cost applies to all the units of the batch: 20 x 70 = 1400, not 10 x 50 + 10 x 70 =
  // 1200. The level in ST-DISP changes expiry too, though nothing was received there.
  EXPECT_EQ(drugLevels(), (std::vector<std::string>{"DR-1 ST-DISP 2027-06-30 -4 0", "DR-1 ST-MAIN 2027-06-30 20 1400"}));
  expectLevelsOfThePlainSum(d);
}

// Two pricings, and two counts of one batch, whose order a time of record
// reverses: the later stands, decided again whichever came first and
// whenever the time arrived.
TEST_F(PharmacyProjectorTest, TheLaterReportFollowsATimeOfRecordThatMoves) {
  struct Case {
    std::string label;
    std::vector<EventEnvelope> before;
    // By their own clocks a is the later of the two, so a stands until its time of record arrives
    // and puts it before b.
    EventEnvelope a, b;
    std::string time;  // a's time of record, before b's
    // Reads the value now stored, as text, from the shared device; it is called after the
    // comparison, when the time has moved.
    std::function<std::string()> kept;
    std::string expected;
  };
  auto counted = [&] {
    Statement s = d.engine.db->prepare(
        "SELECT counted_by || ' ' || counted_quantity FROM stock_count_lines WHERE count_id = 'C-1' AND batch_id = 'B-1'");
    s.step();
    return s.text(0);
  };
  // The pricing a was written at 08:40 and goes on record at 08:20, before b at 08:30, so b's 8 at
  // 700 stands. The counts do the same at 10:40, 10:20 and 10:30, which leaves U-B's 19.
  const std::vector<Case> cases = {
      {"a pricing", {ev.issued("RX-1")}, ev.priced("RX-1", 10, 500, "08:40"), ev.priced("RX-1", 8, 700, "08:30"),
       at("08:20"),
       [&] {
         const Prescription p = prescription("RX-1");
         return std::to_string(p.pricedQuantity.value_or(0)) + " at " + std::to_string(p.unitPriceKobo.value_or(0));
       },
       "8 at 700"},
      {"a count of a batch", {ev.opened("C-1")}, ev.recorded("C-1", 18, "10:40", "U-A"),
       ev.recorded("C-1", 19, "10:30", "U-B"), at("10:20"), counted, "U-B 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::expectSameWhenATimeMoves(d.replay({"pharmacy"}), c.before, c.a, c.b, c.time, kPharmacyTables);
    EXPECT_EQ(c.kept(), c.expected);
    std::vector<EventEnvelope> all = c.before;
    all.insert(all.end(), {c.a, c.b});
    // The cases share one device, so the events of this one are taken out again before the next
    // begins.
    d.replay({"pharmacy"}).forget(all);
  }
}

}  // namespace
}  // namespace morvanta
