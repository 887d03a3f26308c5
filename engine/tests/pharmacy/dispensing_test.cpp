/*
 * Exercises the dispensing side of the pharmacy service: planning which batches to take, refusing
 * a hand-over, recording it in parts, taking units back and crediting what was paid for them. A
 * test receives batches, prescribes and prices, sends a dispense request, then compares the
 * event's payload, the levels on hand or the exact refusal. Where payment is not the subject, the
 * prescription is priced under a scheme so that no payment is asked for; the payment tests leave
 * the scheme out and take money through the billing engine. Batch ids returned on receipt are
 * reused as hand picks, and the aggregate id of a dispense is what a return is made against.
 */
#include "stock_kit.h"

namespace morvanta::test {
namespace {

using Picks = std::vector<BatchPick>;
using Lines = std::vector<std::pair<std::string, std::int64_t>>;

const std::optional<std::string> kScheme = std::string("S-HMO");  // covered: the gate stays open

struct DispensingTest : StockTest {
  DispenseRequest request(std::int64_t quantity, const std::string& store = "ST-DISP") {
    DispenseRequest r;
    r.quantity = quantity;
    r.storeId = store;
    return r;
  }
  // Builds an ordinary request for ST-DISP, lets change alter it, and returns the text of the
  // refusal. A case therefore states just what differs from a request that has nothing else wrong
  // with it.
  std::string rxOf(const std::string& rx, const std::function<void(DispenseRequest&)>& change,
                   std::int64_t quantity = 1, const Actor& actor = kDispenser) {
    DispenseRequest r = request(quantity);
    change(r);
    return refusal([&] { dispense(rx, r, actor); });
  }
};

// Earliest expiry first, within the one store: for 10 units the June batch gives its 4 and the
// September batch the other 6. The lot in ST-MAIN expires sooner than both and is still not
// touched.
TEST_F(DispensingTest, PlanTakesTheInDateBatchesThatExpireFirst) {
  const std::string first = batch("ST-DISP", 4, "2026-06-01");
  const std::string second = batch("ST-DISP", 8, "2026-09-01");
  const std::string mainLot = batch("ST-MAIN", 50, "2026-05-01");  // another store's
  StockPlan p = pharmacy.plan("D-PCM", 10, "ST-DISP");
  EXPECT_EQ(p.available, 12);
  EXPECT_EQ(p.picks, (Picks{{first, 4}, {second, 6}}));
  // A plan for nothing still reports what is available, so a caller can ask for the stock without
  // asking for picks.
  p = pharmacy.plan("D-PCM", 0, "ST-DISP");
  EXPECT_EQ(p.available, 12);
  EXPECT_TRUE(p.picks.empty());

  // Same expiry: the earlier delivery first, then within one delivery the
  // batch id. At 23:30 UTC on the 5th the facility is on the 6th, so the
  // batch expiring on the 5th is out of date and left out.
  const std::string earlier = batch("ST-MAIN", 3, "2026-03-06");
  // Moves the clock on so the next delivery is received later than the one before it. With equal
  // expiry dates, the time of receipt is what puts the earlier batch first.
  m.clock.set(parseTime("2026-03-04T11:00:00.000Z"));
  const std::vector<std::string> later =
      receive("ST-MAIN", {{"D-PCM", "x1", "2026-03-06", 2, 150}, {"D-PCM", "x2", "2026-03-06", 2, 150}});
  batch("ST-MAIN", 3, "2026-03-05");
  m.clock.set(parseTime("2026-03-05T23:30:00.000Z"));
  p = pharmacy.plan("D-PCM", 8, "ST-MAIN");
  // 50 + 3 + 2 + 2 = 57; the 3 units expiring on the 5th are not counted. Those expiring on the
  // 6th are in date all that day and go first, 3 + 2 + 2 = 7, which leaves 1 for the May lot.
  EXPECT_EQ(p.available, 57);
  EXPECT_EQ(p.picks, (Picks{{earlier, 3}, {later[0], 2}, {later[1], 2}, {mainLot, 1}}));
  m.clock.set(parseTime("2026-03-05T22:59:00.000Z"));  // still the 5th: in date on its last day
  // The 3 units left out above count again, 57 + 3 = 60. The facility's calendar date decides, not
  // the UTC one, which is the 5th at both moments.
  EXPECT_EQ(pharmacy.plan("D-PCM", 1, "ST-MAIN").available, 60);

  // Two sets of picks are the same when batches and quantities match, whatever their order; one
  // batch fewer or one unit fewer makes them different.
  EXPECT_TRUE(PharmacyService::samePicks({{"B", 6}, {"A", 4}}, {{"A", 4}, {"B", 6}}));
  EXPECT_FALSE(PharmacyService::samePicks({{"A", 4}}, {{"A", 4}, {"B", 6}}));
  EXPECT_FALSE(PharmacyService::samePicks({{"A", 4}, {"B", 5}}, {{"A", 4}, {"B", 6}}));
}

// Each case gets past the checks ahead of the one it aims at, so its text shows which check spoke.
// No case dispenses anything, which lets them share the same batches and prescriptions; the last
// line of the test confirms it.
TEST_F(DispensingTest, RefusalsComeInOrderOneConditionEach) {
  drug("D-MOR", "Morphine", true);
  store("ST-SHUT", "Old store", "dispensary", false);
  const std::string lot = batch("ST-DISP", 6, "2026-06-01");
  // In date while the table runs, so it counts towards the 6 + 5 = 11 available and is first in
  // the plan. It goes out of date when the clock is moved after the table.
  const std::string expired = batch("ST-DISP", 5, "2026-03-05");  // the first to expire
  batch("ST-DISP", 5, "2026-06-01", "D-MOR");
  // Prescribed for 20, more than the 11 in stock, so that a request for 12 passes the limit of the
  // prescription and fails on the stock.
  prescribeAndPrice("RX-OK", 20, "D-PCM", kScheme);
  prescribeAndPrice("RX-MOR", 10, "D-MOR", kScheme);
  prescribeAndPrice("RX-DUE", 10);  // unpaid
  prescribe("RX-RAW", 10);
  prescribe("RX-GONE", 10);
  // Priced by an event from elsewhere for a drug this machine does not hold. The prescription
  // itself is known, so the request gets as far as looking the drug up.
  m.fromPortal("dispense.priced", "RX-GONE",
               {{"prescription_id", "RX-GONE"}, {"drug_id", "D-NOT-HERE"}, {"quantity", 10}, {"unit_price_kobo", 0}});
  prescribeAndPrice("RX-OFF", 10, "D-PCM", kScheme);
  m.fromPortal("prescription.cancelled", "RX-OFF", {{"prescription_id", "RX-OFF"}, {"reason", "Wrong drug"}});
  const std::string pcm = label("D-PCM");

  struct Case {
    std::string rx;
    std::function<void(DispenseRequest&)> change;
    std::string refused;
    Actor actor = kDispenser;
  };
  const auto none = [](DispenseRequest&) {};
  // Unless a case changes it, the quantity is 1. The limits are tried one unit past the edge: 21
  // against 20 prescribed, 12 against 11 in stock.
  const std::vector<Case> cases = {
      {"RX-NONE", none, "That prescription has not reached this machine yet. Sync, then try again."},
      {"RX-OFF", none, "The prescriber cancelled this prescription: Wrong drug."},
      {"RX-RAW", none, "Price the prescription first, so the patient can pay and the charge is on their bill."},
      {"RX-OK", [](DispenseRequest& r) { r.quantity = 0; }, "Give a quantity of at least one. [quantity: At least 1.]"},
      {"RX-OK", [](DispenseRequest& r) { r.quantity = kMaxUnits + 1; },
       "No quantity may be more than 1,000,000,000 units. [quantity: At most 1,000,000,000.]"},
      {"RX-OK", [](DispenseRequest& r) { r.quantity = 21; },
       "Only 20 tablet remain on this prescription. [quantity: At most 20.]"},
      {"RX-GONE", none, "The drug priced is not in the formulary on this machine. Sync, then try again."},
      {"RX-OK", [](DispenseRequest& r) { r.storeId = "ST-NONE"; },
       "Choose a store in use at this facility. [store_id: Choose a store.]"},
      {"RX-OK", [](DispenseRequest& r) { r.storeId = "ST-SHUT"; },
       "Choose a store in use at this facility. [store_id: Choose a store.]"},
      {"RX-DUE", [](DispenseRequest& r) { r.paymentOverrideReason = "  "; },
       "Not paid: ₦0 of ₦2,500. Send the patient to the cashier, or give the reason to hand it over unpaid. "
       "[payment_override_reason: Give the reason.]"},
      {"RX-DUE", [](DispenseRequest& r) { r.paymentOverrideReason = "Emergency"; },
       "Tunde Tech cannot hand over unpaid stock (pharmacy.dispense.override_payment). "
       "[authorised_by: Choose someone whose role allows it.]",
       Actor{"U-TECH", "pharmacist"}},
      {"RX-MOR", none,
       label("D-MOR") + " is a controlled drug. A second member of staff must witness it with their PIN. "
                        "[witness_user_id: Choose the witness.]"},
      {"RX-MOR", [](DispenseRequest& r) { r.witnessUserId = " U-PHARM "; },
       "The witness to a controlled drug must be someone other than the person dispensing it. "
       "[witness_user_id: Choose someone else.]"},
      {"RX-MOR",
       [](DispenseRequest& r) {
         // The one wrong PIN in the table. The refusal counts the attempts left, so another wrong
         // try by the same witness placed ahead of it would alter the text expected here.
         r.witnessUserId = "U-WIT";
         r.witnessPin = "1111";
       },
       "The PIN is not right. 4 attempts left before it locks. "
       "[witness_pin: The PIN is not right. 4 attempts left before it locks.]"},
      {"RX-OK", [](DispenseRequest& r) { r.quantity = 12; },
       "Only 11 tablet of " + pcm +
           " in date in Dispensary. Dispense what there is and leave the rest owed, or "
           "move stock from another store. [quantity: At most 11.]"},
      {"RX-OK",
       [&](DispenseRequest& r) {
         // For one unit the plan takes the batch expiring on 5 March. Choosing the June lot
         // departs from the plan and needs a reason even though that lot is in date.
         r.picks = Picks{{lot, 1}};
       },
       "These are not the batches that expire first. Give the reason for choosing them. "
       "[fefo_override_reason: Give the reason.]"},
      {"RX-OK",
       [&](DispenseRequest& r) {
         // Two units picked against a quantity of 1. The reason is filled in so that the check on
         // the reason is passed and the sum is what refuses.
         r.picks = Picks{{lot, 2}};
         r.fefoOverrideReason = "Shelf";
       },
       "The batches chosen must add up to the quantity dispensed."},
      {"RX-OK",
       [&](DispenseRequest& r) {
         // 3 and -1 add up to the quantity of 2, so the sum alone would let this through; the
         // check on each pick catches the negative one.
         r.quantity = 2;
         r.picks = Picks{{lot, 3}, {expired, -1}};
         r.fefoOverrideReason = "x";
       },
       "Each batch chosen must give at least one unit."},
      {"RX-OK",
       [&](DispenseRequest& r) {
         // A batch this store knows nothing of counts as holding 0, and the message falls back on
         // its id because there is no batch number to show.
         r.picks = Picks{{"B-ELSEWHERE", 1}};
         r.fefoOverrideReason = "Shelf";
       },
       "Batch B-ELSEWHERE has only 0 in Dispensary."},
      // One batch named twice is summed before it is checked.
      {"RX-OK",
       [&](DispenseRequest& r) {
         // Either pick of 4 would fit the 6 held, and 8 is within the 11 available. Together they
         // overdraw the lot, which shows only when the two are added.
         r.quantity = 8;
         r.picks = Picks{{lot, 4}, {lot, 4}};
         r.fefoOverrideReason = "x";
       },
       "Batch LOT-6 has only 6 in Dispensary."},
  };
  for (const Case& c : cases) EXPECT_EQ(rxOf(c.rx, c.change, 1, c.actor), c.refused) << c.refused;

  // Chosen by hand, a batch past its date is refused by its date.
  m.clock.set(parseTime("2026-03-05T23:30:00.000Z"));
  // At 23:30 UTC the facility is already on the 6th. The batch is still on the shelf, and the
  // refusal gives its date, not a shortage.
  EXPECT_EQ(rxOf("RX-OK",
                 [&](DispenseRequest& r) {
                   r.picks = Picks{{expired, 1}};
                   r.fefoOverrideReason = "x";
                 }),
            "Batch LOT-5 expired on 2026-03-05. It cannot be dispensed; write it off.");
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE event_type = 'dispense.recorded'"), 0);
}

// Ten units go out as 3, 4 and 3. Along the way a typed reason or a named witness is dropped when
// the dispense did not need one.
TEST_F(DispensingTest, ThePrescriptionIsHandedOverInPartsUntilNothingRemains) {
  const std::string a = batch("ST-DISP", 4, "2026-06-01");
  const std::string b = batch("ST-DISP", 8, "2026-09-01");
  prescribeAndPrice("RX-1", 10, "D-PCM", kScheme);

  DispenseRequest r = request(3);
  r.notes = "  With food ";
  r.fefoOverrideReason = "typed anyway";
  r.witnessUserId = "U-WIT";  // not a controlled drug: ignored
  r.picks = Picks{{a, 3}};    // the plan's own choice
  const EventEnvelope first = dispense("RX-1", r);
  const Json& p = first.payload();
  EXPECT_EQ(first.eventType(), "dispense.recorded");
  EXPECT_EQ(first.correlationId(), "V-1");
  // The balance is what the prescription still owes after this hand-over: 10 - 3 = 7, which is
  // also the limit the next refusal quotes.
  EXPECT_EQ(p["balance_owed"], 7);
  EXPECT_TRUE(p["fefo_override_reason"].is_null());
  EXPECT_TRUE(p["witness_user_id"].is_null());
  EXPECT_TRUE(p["payment_override_reason"].is_null());
  EXPECT_EQ(p["notes"], "With food");
  EXPECT_EQ(p["charge_id"], pharmacy.prescription("RX-1")->prescription.chargeId.value());
  EXPECT_EQ(linesOf(p["lines"]), (Lines{{a, 3}}));

  EXPECT_EQ(refusal([&] { dispense("RX-1", request(8)); }),
            "Only 7 tablet remain on this prescription. [quantity: At most 7.]");
  // The plan's batches in another order are the plan: no reason kept.
  r = request(4);
  r.picks = Picks{{b, 3}, {a, 1}};
  r.fefoOverrideReason = " Loose strips first ";
  const EventEnvelope second = dispense("RX-1", r);
  EXPECT_TRUE(second.payload()["fefo_override_reason"].is_null());
  // The first hand-over left 1 in a, so the plan for 4 is 1 from a and 3 from b. The lines are
  // recorded in the plan's order, not in the order picked.
  EXPECT_EQ(linesOf(second.payload()["lines"]), (Lines{{a, 1}, {b, 3}}));
  // Another batch than the plan's, with the reason: kept as chosen.
  const std::string c = batch("ST-DISP", 5, "2026-12-01");
  // The plan would take these 3 from b, which has 8 - 3 = 5 left and expires before c, so the
  // choice is a real departure and its trimmed reason is kept.
  r = request(3);
  r.picks = Picks{{c, 3}};
  r.fefoOverrideReason = " Loose strips first ";
  const EventEnvelope third = dispense("RX-1", r);
  EXPECT_EQ(third.payload()["fefo_override_reason"], "Loose strips first");
  EXPECT_EQ(linesOf(third.payload()["lines"]), (Lines{{c, 3}}));
  EXPECT_EQ(third.payload()["balance_owed"], 0);
  EXPECT_EQ(pharmacy.prescription("RX-1")->prescription.status, "dispensed");
  EXPECT_EQ(refusal([&] { dispense("RX-1", request(1)); }),
            "This prescription has been handed over in full. [quantity: At most 0.]");
  // a is 4 - 3 - 1 = 0 and still listed, since an emptied batch keeps its level; b is 8 - 3 = 5
  // and c is 5 - 3 = 2.
  EXPECT_EQ(onHand(), (std::map<std::pair<std::string, std::string>, std::int64_t>{
                          {{"ST-DISP", a}, 0}, {{"ST-DISP", b}, 5}, {{"ST-DISP", c}, 2}}));
}

// Five prescriptions meet the payment check in five ways: paid in full, part paid, covered by a
// scheme, priced at nothing, and a service whose stock goes out before payment. Just the part-paid
// one needs a reason.
TEST_F(DispensingTest, TheGateOpensForWhatNeedsNoPaymentAndOverridesOnlyWithTheKey) {
  m.numbers.addBlock("receipt", 1, 100, "HUB");
  m.service("SVC-FREE", "Free tablets", "pharmacy", true);
  m.tariff(kSelfPay, "SVC-FREE", 0, "2026-02-01");
  m.service("SVC-AFTER", "Syrup", "pharmacy", false);
  // This service costs 1000 kobo and no payment is taken for it, yet its drug is dispensed below
  // without a reason. It passes by the last argument given to the service, not by its price.
  m.tariff(kSelfPay, "SVC-AFTER", 1000, "2026-02-01");
  drug("D-FREE", "Zinc", false, "SVC-FREE");
  drug("D-AFTER", "Syrup", false, "SVC-AFTER");
  for (const std::string d : {"D-PCM", "D-FREE", "D-AFTER"}) batch("ST-DISP", 20, "2026-06-01", d);
  // Each payment goes to the one charge open when it is taken.
  prescribeAndPrice("RX-PAID", 2);
  m.billing.takePayment("P-1", kCashier, 50000, "pos", std::nullopt);
  prescribeAndPrice("RX-PART", 2);
  // 100 kobo is ₦1 against a charge of 2 x 25000 = 50000 kobo, the ₦500 of the refusal: some
  // payment is not enough to open the gate.
  m.billing.takePayment("P-1", kCashier, 100, "pos", std::nullopt);
  prescribeAndPrice("RX-COVER", 2, "D-PCM", kScheme);
  prescribeAndPrice("RX-FREE", 2, "D-FREE");
  prescribeAndPrice("RX-AFTER", 2, "D-AFTER");
  for (const std::string rx : {"RX-COVER", "RX-FREE", "RX-AFTER", "RX-PAID"}) {
    EXPECT_TRUE(dispense(rx, request(2)).payload()["payment_override_reason"].is_null()) << rx;
  }
  EXPECT_EQ(rxOf(
                "RX-PART", [](DispenseRequest&) {}, 2),
            "Part paid: ₦1 of ₦500. Send the patient to the cashier, or give the reason to hand it over unpaid. "
            "[payment_override_reason: Give the reason.]");
  DispenseRequest r = request(2);
  r.paymentOverrideReason = " Night emergency ";
  EXPECT_EQ(dispense("RX-PART", r).payload()["payment_override_reason"], "Night emergency");
}

TEST_F(DispensingTest, TheWitnessIsCheckedBeforeAnyPinIsTriedAndAWrongPinStaysOnRecord) {
  drug("D-MOR", "Morphine", true);
  batch("ST-DISP", 10, "2026-06-01", "D-MOR");
  prescribeAndPrice("RX-MOR", 10, "D-MOR", kScheme);
  // Counts the events that record a failed PIN. They are read from the log, so they show whether a
  // refused dispense took its audit record away with it.
  const auto failures = [&] { return count("SELECT COUNT(*) FROM events WHERE event_type = 'device.auth_failed'"); };

  // The witness named is the dispenser: no PIN is tried, none counts.
  DispenseRequest r = request(2);
  r.witnessUserId = "U-WIT";
  r.witnessPin = "2468";
  EXPECT_EQ(refusal([&] {
              dispense("RX-MOR", r, Actor{"U-WIT", "pharmacist"});
            }),
            "The witness to a controlled drug must be someone other than the person dispensing it. "
            "[witness_user_id: Choose someone else.]");
  // Neither the log nor the stored counter moves. If the PIN were tried before the two people were
  // compared, a mistaken choice of witness could use up that person's attempts.
  EXPECT_EQ(failures(), 0);
  EXPECT_EQ(count("SELECT pin_failures FROM staff_credentials WHERE user_id = 'U-WIT'"), 0);

  r.witnessPin = "1357";
  EXPECT_EQ(refusal([&] { dispense("RX-MOR", r); }),
            "The PIN is not right. 4 attempts left before it locks. "
            "[witness_pin: The PIN is not right. 4 attempts left before it locks.]");
  EXPECT_EQ(failures(), 1);  // the refusal does not take the audit with it
  // The failed attempt is stored while the dispense is not, so the two cannot stand or fall in one
  // transaction.
  EXPECT_EQ(count("SELECT COUNT(*) FROM dispenses"), 0);

  r.witnessPin = "2468";
  // The same request goes through once the PIN is right: a single failure does not lock the
  // witness out.
  const EventEnvelope done = dispense("RX-MOR", r);
  EXPECT_EQ(done.payload()["witness_user_id"], "U-WIT");
  // The PIN is in no event of the log.
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE payload LIKE '%2468%' OR payload LIKE '%1357%'"), 0);
}

// A return walks the lines of the dispense from the last to the first and skips what earlier
// returns already took back. The stock goes back to the batches it came from.
TEST_F(DispensingTest, ReturnsGoBackFromTheLastLineAfterEarlierReturns) {
  const std::string a = batch("ST-DISP", 5, "2026-06-01");
  const std::string b = batch("ST-DISP", 5, "2026-09-01");
  prescribeAndPrice("RX-1", 20, "D-PCM", kScheme);
  prescribeAndPrice("RX-2", 20, "D-PCM", kScheme);
  const std::string one = dispense("RX-1", request(10)).aggregateId();  // A 5, B 5
  EXPECT_EQ(linesOf(m.store->byAggregate("dispense", one).front().payload()["lines"]), (Lines{{a, 5}, {b, 5}}));

  const struct {
    std::int64_t quantity;
    std::string reason;
    std::string refused;
  } refusals[] = {
      {1, " ", "Say why it came back. [reason: Give a reason.]"},
      {0, "Unused", "At most 10 can come back from this dispense. [quantity: At most 10.]"},
      {11, "Unused", "At most 10 can come back from this dispense. [quantity: At most 10.]"},
  };
  // Too few and too many units give the same text, which states the limit; a blank reason is
  // reported on its own.
  for (const auto& c : refusals) {
    EXPECT_EQ(refusal([&] { pharmacy.returnToStock(one, kDispenser, c.quantity, c.reason); }), c.refused);
  }
  EXPECT_EQ(refusal([&] { pharmacy.returnToStock("DS-NONE", kDispenser, 1, "x"); }),
            "That dispense is not on this machine.");

  const EventEnvelope seven = pharmacy.returnToStock(one, kDispenser, 7, " Unused ");
  EXPECT_EQ(seven.eventType(), "dispense.returned");
  EXPECT_EQ(seven.payload()["store_id"], "ST-DISP");
  EXPECT_EQ(seven.payload()["reason"], "Unused");
  // 7 units: all 5 of the last line, b, then 2 of the 5 from a.
  EXPECT_EQ(linesOf(seven.payload()["lines"]), (Lines{{b, 5}, {a, 2}}));

  // Lines (C 5, B 5): 3 back, then 4, then at most 3, all from C.
  const std::string c = batch("ST-DISP", 10, "2026-12-01");
  // Picked by hand so that the order of the lines, c then b, is the reverse of their expiry. The
  // returns below then show that the order of the lines decides, not the dates.
  DispenseRequest byHand = request(10);
  byHand.picks = Picks{{c, 5}, {b, 5}};
  byHand.fefoOverrideReason = "Open box first";
  const std::string two = dispense("RX-2", byHand).aggregateId();
  EXPECT_EQ(linesOf(pharmacy.returnToStock(two, kDispenser, 3, "x").payload()["lines"]), (Lines{{b, 3}}));
  // 3 of the 5 from b are back already, so this return takes the remaining 2 there and its other 2
  // from c.
  EXPECT_EQ(linesOf(pharmacy.returnToStock(two, kDispenser, 4, "x").payload()["lines"]), (Lines{{b, 2}, {c, 2}}));
  EXPECT_EQ(refusal([&] { pharmacy.returnToStock(two, kDispenser, 4, "x"); }),
            "At most 3 can come back from this dispense. [quantity: At most 3.]");
  EXPECT_EQ(linesOf(pharmacy.returnToStock(two, kDispenser, 3, "x").payload()["lines"]), (Lines{{c, 3}}));
  EXPECT_EQ(m.scalar("SELECT returned_quantity FROM dispenses WHERE dispense_id = '" + two + "'"), 10);
  // a is 5 - 5 + 2 = 2, b is 5 - 5 + 5 - 5 + 5 = 5, and c is 10 - 5 + 5 = 10: the second dispense
  // came back whole, the first all but 3.
  EXPECT_EQ(onHand(), (std::map<std::pair<std::string, std::string>, std::int64_t>{
                          {{"ST-DISP", a}, 2}, {{"ST-DISP", b}, 5}, {{"ST-DISP", c}, 10}}));
}

// Units handed back on a paid prescription are the patient's money again:
// their share of what was paid becomes credit on the account, which the
// cashier refunds; never more than was paid, whatever comes back.
TEST_F(DispensingTest, AReturnOfPaidUnitsIsCreditTheCashierRefunds) {
  m.numbers.addBlock("receipt", 1, 100, "HUB");
  m.role("R-CASH", {"billing.receipt.authorise_void"});
  m.staff(kCashier.userId, "Amina Cash", {"R-CASH"});
  m.billing.openSession(kCashier, 10000);
  batch("ST-DISP", 20, "2026-06-01");
  prescribeAndPrice("RX-1", 4);  // 4 tablets at ₦250
  const std::string chargeId = pharmacy.prescription("RX-1")->prescription.chargeId.value();
  m.billing.takePayment("P-1", kCashier, 60000, "cash", std::nullopt);  // ₦600 of ₦1,000
  DispenseRequest r = request(4);
  // ₦600 of ₦1,000 is paid, so the hand-over needs a reason; it also gives the returns a paid
  // amount smaller than the value of the units.
  r.paymentOverrideReason = "Pays the rest tomorrow";
  const std::string dispenseId = dispense("RX-1", r).aggregateId();
  // The whole payment sits on the charge. Starting from 0, whatever shows as unallocated later can
  // come from the returns alone.
  ASSERT_EQ(m.billing.account("P-1").unallocatedKobo, 0);

  const struct {
    // A unit is worth 25000 kobo. The first return credits 25000; two more would make 75000, over
    // the 60000 paid, so they add just 35000; the fourth unit adds nothing.
    std::int64_t units;
    std::int64_t credit;  // on the account after the return
  } returns[] = {{1, 25000}, {2, 60000}, {1, 60000}};  // the second is capped at what was paid
  for (const auto& c : returns) {
    const std::string returnId =
        pharmacy.returnToStock(dispenseId, kDispenser, c.units, "Unused").payload()["return_id"].get<std::string>();
    EXPECT_EQ(m.billing.account("P-1").unallocatedKobo, c.credit) << c.units;
    const std::vector<EventEnvelope> credited = m.store->byAggregate("charge_credit", returnId);
    // The condition picks out the last row of the table. Once the paid amount is used up, a return
    // writes no credit event at all, rather than one of 0.
    EXPECT_EQ(credited.size(), c.credit == 60000 && c.units == 1 ? 0U : 1U) << c.units;
    for (const EventEnvelope& e : credited) EXPECT_EQ(e.payload()["charge_id"], chargeId);
  }
  // Three returns but two credits, and so two journals.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM journals WHERE source_type = 'billing.charge_credited'"), 2);
  expectMoneyInvariants(m);

  // The cashier pays it back through the refund, and no kobo more.
  m.billing.refundNow("P-1", kCashier, 60000, kCashier.userId, "cash", "Returned tablets", std::nullopt);
  EXPECT_EQ(m.billing.account("P-1").unallocatedKobo, 0);
  // With the credit refunded in full, even a single kobo more is refused.
  EXPECT_THROW(m.billing.refundNow("P-1", kCashier, 1, kCashier.userId, "cash", "Again", std::nullopt),
               BillingRefused);
  expectMoneyInvariants(m);

  std::vector<EventEnvelope> money;
  // Collects the money events this engine wrote, to be replayed elsewhere. The type is a reference
  // into the event, so it is read before the event is moved away.
  for (EventEnvelope& e : m.store->pendingOutbox()) {
    const std::string& type = e.eventType();
    if (type.starts_with("billing.") || type.starts_with("cash.") || type.starts_with("receipt.") ||
        type.starts_with("ledger.")) {
      money.push_back(std::move(e));
    }
  }
  std::vector<std::string> tables = kBillingTables;
  tables.insert(tables.end(), kLedgerTables.begin(), kLedgerTables.end());
  // The events kept hold no catalogue, so the engine that receives them is given the standard one
  // first. The billing and ledger tables must then come out alike whatever order the events arrive
  // in.
  expectSameInEveryOrder(money, tables, [](MoneyEngine& d) { d.standardCatalogue(); });
}

}  // namespace
}  // namespace morvanta::test
