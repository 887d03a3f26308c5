/*
 * Checks that stock received, transferred, written off, dispensed or returned changes the levels
 * and appends the right events. Most tests first run a table of refusals, then the accepted move,
 * and compare its payload and the summed movements. Refused calls must leave the stock as it was,
 * so one set of batches can serve a whole table. To see what a single call appended, a test notes
 * lastSeq, makes the call and reads since(seq).
 */
#include "stock_kit.h"

namespace morvanta::test {
namespace {

using Levels = std::map<std::pair<std::string, std::string>, std::int64_t>;

struct StockMovesTest : StockTest {
  void SetUp() override {
    // The base must run first: it supplies the engine's catalogue, staff and two working stores,
    // and the test framework calls just this override.
    StockTest::SetUp();
    m.fromPortal("catalog.supplier_upserted", "SUP-1", {{"supplier_id", "SUP-1"}, {"name", "Emzor"}});
    m.fromPortal("catalog.supplier_upserted", "SUP-OLD",
                 {{"supplier_id", "SUP-OLD"}, {"name", "Gone Ltd"}, {"active", false}});
    // Out of use from the start, like ST-TH2 below. A test that needs stock in either has to send
    // the store again as active.
    store("ST-SHUT", "Old store", "main", false);
    store("ST-TH1", "Theatre 1", "theatre");
    store("ST-TH2", "Theatre 2", "theatre", false);
  }
  std::string receiveRefusal(const std::vector<ReceiptLine>& lines, const std::string& storeId = "ST-MAIN",
                             const std::optional<std::string>& supplier = std::nullopt) {
    return refusal([&] { pharmacy.receive(kDispenser, storeId, supplier, std::nullopt, std::nullopt, lines); });
  }
  // Without a pin the service is told that none was entered, which is enough when the authoriser
  // is the actor. A test of another authoriser has to pass one.
  EventEnvelope writeOff(const std::string& authoriser, const std::string& batchId, const std::string& storeId,
                         const std::string& kind, std::int64_t quantity, const std::string& reason,
                         std::optional<std::string> pin = std::nullopt, const Actor& actor = kDispenser) {
    return run(pharmacy.writeOff(actor, authoriser, batchId, storeId, kind, quantity, reason, std::move(pin)));
  }
  struct Appended {
    std::string eventId, eventType, aggregateType;
    Json payload;
  };
  // The events appended after `seq` on this device, in order.
  std::vector<Appended> since(std::int64_t seq) {
    std::vector<Appended> out;
    // Restricted to this device's own sequence, so events recorded under another device id do not
    // appear. Ordering by device_seq gives the order of the append, on which the notice tests
    // rely.
    Statement s = m.db->prepareOnce(
        "SELECT event_id, event_type, aggregate_type, payload FROM events WHERE device_id = 'DEV-A' AND device_seq > ? "
        "ORDER BY device_seq");
    s.bind(1, seq);
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), Json::parse(s.text(3))});
    return out;
  }
  static std::vector<std::string> typesOf(const std::vector<Appended>& events) {
    std::vector<std::string> out;
    for (const Appended& e : events) out.push_back(e.eventType);
    return out;
  }
  // Read it just before the call under test; anything appended in between would show up in
  // since().
  std::int64_t lastSeq() { return m.scalar("SELECT MAX(device_seq) FROM events WHERE device_id = 'DEV-A'"); }
};

TEST_F(StockMovesTest, ADeliveryIsCheckedLineByLineAndEveryLineIsANewBatch) {
  const ReceiptLine good{"D-PCM", "lot1", "2027-01-31", 10, 150};
  // Changes a copy, so each case differs from a good line in the fields it sets and `good` stays
  // usable for the next.
  auto with = [&](const std::function<void(ReceiptLine&)>& change) {
    ReceiptLine l = good;
    change(l);
    return l;
  };
  const std::string pcm = label("D-PCM");
  const struct {
    std::vector<ReceiptLine> lines;
    std::string store;
    std::optional<std::string> supplier;
    std::string refused;
  } cases[] = {
      {{good}, "ST-NONE", std::nullopt, "Choose the store the delivery went into. [store_id: Choose a store.]"},
      {{good}, "ST-SHUT", std::nullopt, "Choose the store the delivery went into. [store_id: Choose a store.]"},
      {{}, "ST-MAIN", std::nullopt, "Add at least one line to the delivery."},
      {{good}, "ST-MAIN", "SUP-NONE", "That supplier is not on this machine yet. Sync, then try again."},
      {{with([](ReceiptLine& l) { l.drugId = "D-NONE"; })},
       "ST-MAIN",
       std::nullopt,
       "Line 1: that drug is not in the formulary on this machine yet."},
      {{good, good, with([](ReceiptLine& l) { l.batchNumber = "  "; })},
       "ST-MAIN",
       std::nullopt,
       "Line 3: give the batch number printed on the pack. [batch_number_2: Batch number.]"},
      {{with([](ReceiptLine& l) { l.expiresOn = "2027-02-31"; })},
       "ST-MAIN",
       std::nullopt,
       "Line 1: give the expiry date. [expires_on_0: Expiry date.]"},
      {{good, with([](ReceiptLine& l) { l.expiresOn = "2027-2-1"; })},
       "ST-MAIN",
       std::nullopt,
       "Line 2: give the expiry date. [expires_on_1: Expiry date.]"},
      {{with([](ReceiptLine& l) {
         // A batch that expires on the day of receipt counts as expired; the accepted delivery
         // further down has one that expires a day later. The message quotes the batch number with
         // its blanks as typed.
         l.expiresOn = "2026-03-04";
         l.batchNumber = " lot7 ";
       })},
       "ST-MAIN",
       std::nullopt,
       "Line 1: " + pcm + " batch  lot7  has already expired. Do not receive it; return it to the supplier."},
      {{with([](ReceiptLine& l) { l.quantity = 0; })},
       "ST-MAIN",
       std::nullopt,
       "Line 1: the quantity must be at least one tablet. [quantity_0: At least 1.]"},
      {{with([](ReceiptLine& l) { l.quantity = kMaxUnits + 1; })},
       "ST-MAIN",
       std::nullopt,
       "Line 1: the quantity cannot be more than 1,000,000,000. [quantity_0: At most 1,000,000,000.]"},
      {{with([](ReceiptLine& l) { l.unitCostKobo = -1; })},
       "ST-MAIN",
       std::nullopt,
       "Line 1: the cost cannot be negative."},
      {{with([](ReceiptLine& l) { l.unitCostKobo = kMaxAmountKobo + 1; })},
       "ST-MAIN",
       std::nullopt,
       "Line 1: the cost cannot be more than ₦10,000,000,000.00."},
      {{with([](ReceiptLine& l) {
          l.unitCostKobo = kMaxAmountKobo;
          l.quantity = 1;
        }),
        with([](ReceiptLine& l) {
          l.unitCostKobo = 1;
          l.quantity = 1;
        })},
       "ST-MAIN",
       std::nullopt,
       "Line 2: the delivery's cost would pass ₦10,000,000,000.00."},
  };
  for (const auto& c : cases) EXPECT_EQ(receiveRefusal(c.lines, c.store, c.supplier), c.refused);
  // A good line ahead of a bad one must not be received alone: the cases with two or three lines
  // leave no event either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE event_type = 'stock.received'"), 0);

  // Tomorrow is in date; an inactive supplier is still a supplier; the same
  // batch twice is two batches.
  const EventEnvelope e =
      pharmacy.receive(kDispenser, "ST-MAIN", "SUP-OLD", "  INV-9 ", " ",
                       {with([](ReceiptLine& l) { l.batchNumber = " ab-12 "; }), with([](ReceiptLine& l) {
                          // Both spellings end as AB-12 once trimmed and upper-cased, yet each
                          // line gets its own batch id. The expiry dates differ too, so the number
                          // alone could not tell the batches apart.
                          l.batchNumber = "AB-12";
                          l.expiresOn = "2026-03-05";
                        })});
  const Json& p = e.payload();
  EXPECT_EQ(e.eventType(), "stock.received");
  EXPECT_EQ(e.aggregateType(), "goods_receipt");
  EXPECT_EQ(p["supplier_id"], "SUP-OLD");
  EXPECT_EQ(p["supplier_invoice"], "INV-9");
  // A note of blanks is stored as null, not as an empty string, while the invoice number above
  // only loses its blanks.
  EXPECT_TRUE(p["notes"].is_null());
  EXPECT_EQ(p["received_on"], "2026-03-04");
  EXPECT_EQ(p["received_by"], "U-PHARM");
  ASSERT_EQ(p["lines"].size(), 2u);
  const std::string b0 = p["lines"][0]["batch_id"], b1 = p["lines"][1]["batch_id"];
  EXPECT_EQ(p["lines"][0]["batch_number"], "AB-12");
  EXPECT_EQ(p["lines"][1]["batch_number"], "AB-12");
  EXPECT_NE(b0, b1);
  // ULIDs sort by the time and order in which they were drawn, so comparing them shows the order
  // of drawing: the first line, the second line, then the receipt.
  EXPECT_LT(b0, b1);
  EXPECT_LT(b1, p["receipt_id"].get<std::string>());  // batch ids are drawn first
  EXPECT_EQ(onHand(), (Levels{{{"ST-MAIN", b0}, 10}, {{"ST-MAIN", b1}, 10}}));
  // Two lines of 10 units at 150 kobo: 2 x 10 x 150 = 3000.
  EXPECT_EQ(count("SELECT total_cost_kobo FROM stock_documents WHERE kind = 'receipt'"), 3000);
}

// A transfer takes in-date stock by expiry, and the two ends have different rules: a store out of
// use may be emptied but not filled.
TEST_F(StockMovesTest, TransfersTakeTheFirstExpiringBatchesAndMayLeaveAStoreOutOfUse) {
  // Opened for a moment, because a delivery into a store out of use is refused. It is closed again
  // once `old` is in.
  store("ST-SHUT", "Old store", "main");
  const std::string soon = batch("ST-MAIN", 4, "2026-03-05");
  const std::string later = batch("ST-MAIN", 8, "2026-09-01");
  const std::string old = batch("ST-SHUT", 5, "2026-09-01");
  store("ST-SHUT", "Old store", "main", false);
  // The service goes by the facility's date, which is already the 6th at this UTC time. A check on
  // the UTC date would still see the 5th.
  m.clock.set(parseTime("2026-03-05T23:30:00.000Z"));  // the 6th: `soon` is out of date
  // The last case asks for 9. Main store holds 4 + 8 = 12, but the 4 have expired, so the limit in
  // the message is 8.
  const struct {
    std::string from, to, drug;
    std::int64_t quantity;
    std::string refused;
  } cases[] = {
      {"ST-MAIN", "ST-MAIN", "D-PCM", 1, "Choose two different stores. [to_store_id: Another store.]"},
      {"ST-NONE", "ST-DISP", "D-PCM", 1, "Choose stores in use at this facility."},
      {"ST-MAIN", "ST-NONE", "D-PCM", 1, "Choose stores in use at this facility."},
      {"ST-MAIN", "ST-SHUT", "D-PCM", 1, "Choose stores in use at this facility."},
      {"ST-MAIN", "ST-DISP", "D-NONE", 1, "That drug is not in the formulary on this machine yet."},
      {"ST-MAIN", "ST-DISP", "D-PCM", 0, "Move at least one tablet. [quantity: At least 1.]"},
      {"ST-MAIN", "ST-DISP", "D-PCM", kMaxUnits + 1,
       "No quantity may be more than 1,000,000,000 units. [quantity: At most 1,000,000,000.]"},
      {"ST-MAIN", "ST-DISP", "D-PCM", 9, "Only 8 tablet in date in Main store. [quantity: At most 8.]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { pharmacy.transfer(kDispenser, c.drug, c.from, c.to, c.quantity, std::nullopt); }),
              c.refused);
  }
  // `soon` expires first but is out of date, so all 6 come from `later`, leaving 8 - 6 = 2 there.
  // The blank reason becomes null.
  const EventEnvelope moved = pharmacy.transfer(kDispenser, "D-PCM", "ST-MAIN", "ST-DISP", 6, "  ");
  EXPECT_EQ(moved.eventType(), "stock.transferred");
  EXPECT_TRUE(moved.payload()["reason"].is_null());
  EXPECT_EQ(linesOf(moved.payload()["lines"]), (std::vector<std::pair<std::string, std::int64_t>>{{later, 6}}));
  // The source is out of use and the destination is not, so this one goes through and empties the
  // store.
  pharmacy.transfer(kDispenser, "D-PCM", "ST-SHUT", "ST-DISP", 5, "Closing the old store");
  EXPECT_EQ(onHand(), (Levels{{{"ST-MAIN", soon}, 4},
                              {{"ST-MAIN", later}, 2},
                              {{"ST-DISP", later}, 6},
                              {{"ST-SHUT", old}, 0},
                              {{"ST-DISP", old}, 5}}));
}

// The levels are summed by store and batch in that order, and a second look
// while nothing was written is served by the first sum: a write, and a
// rollback of one, must show at the next look.
TEST_F(StockMovesTest, BatchLevelsComeByStoreAndBatchAndFollowEveryWrite) {
  drug("D-AMX", "Amoxicillin");
  batch("ST-MAIN", 4, "2026-05-01");
  batch("ST-MAIN", 8, "2026-09-01", "D-AMX");
  batch("ST-DISP", 3, "2026-07-01");
  // Moves 5 of the 8, so the amoxicillin batch now has a level in both stores. With the two
  // paracetamol batches that makes the four rows expected below.
  pharmacy.transfer(kDispenser, "D-AMX", "ST-MAIN", "ST-DISP", 5, std::nullopt);
  using Rows = std::vector<std::tuple<std::string, std::string, std::int64_t>>;
  // Keeps the service's own order, so comparing with the summed rows checks the sorting as well as
  // the quantities.
  const auto levels = [&](const std::optional<std::string>& drugId, const std::optional<std::string>& storeId) {
    Rows out;
    for (const BatchLevel& l : pharmacy.batchLevels(drugId, storeId)) {
      out.emplace_back(l.storeId, l.batch.batchId, l.quantity);
    }
    return out;
  };
  // The expected rows are summed afresh from the movements at each call. The map sorts its keys by
  // store and then batch, which is the order the service has to give.
  const auto summed = [&](const std::optional<std::string>& storeId) {
    Rows out;
    for (const auto& [key, quantity] : onHand()) {
      if (!storeId || key.first == *storeId) out.emplace_back(key.first, key.second, quantity);
    }
    return out;
  };
  // Asks for all stores, then for one, then for all again. The last look has to match too, so a
  // sum kept from a narrower question must not answer the wider one.
  const auto expectAsSummed = [&](const char* when) {
    EXPECT_EQ(levels(std::nullopt, std::nullopt), summed(std::nullopt)) << when;
    EXPECT_EQ(levels(std::nullopt, "ST-DISP"), summed("ST-DISP")) << when;
    EXPECT_EQ(levels(std::nullopt, std::nullopt), summed(std::nullopt)) << when << ", asked again";
  };
  expectAsSummed("after the deliveries");
  EXPECT_EQ(summed(std::nullopt).size(), 4u);
  EXPECT_EQ(levels("D-AMX", std::nullopt).size(), 2u);

  // Part of the May batch goes to the dispensary, where it had no level before, so the fresh
  // answer has a new row and not just changed numbers.
  pharmacy.transfer(kDispenser, "D-PCM", "ST-MAIN", "ST-DISP", 2, std::nullopt);
  expectAsSummed("after a transfer");
  // Taken while the levels are known to be right; the rollback must bring back exactly these rows.
  const Rows before = levels(std::nullopt, std::nullopt);
  try {
    m.db->transaction([&] {
      pharmacy.transfer(kDispenser, "D-PCM", "ST-DISP", "ST-MAIN", 1, std::nullopt);
      // This look matters for what follows: it makes the service sum rows that are about to be
      // undone. If that sum were kept past the rollback, the comparison with `before` would fail.
      EXPECT_EQ(levels(std::nullopt, std::nullopt), summed(std::nullopt)) << "inside the transaction";
      // Leaving the block by an exception undoes the transfer. The catch below swallows it, since
      // the throw is part of the test.
      throw std::runtime_error("rolled back");
    });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(levels(std::nullopt, std::nullopt), before);
  expectAsSummed("after a rollback");
}

// The person who acts and the person who authorises are checked apart. The authoriser needs the
// role and, if it is someone else, a PIN; the expiry date of the batch plays no part.
TEST_F(StockMovesTest, AWriteOffNeedsItsAuthorisersRoleAndPinButNotTheExpiry) {
  // This role can dispense but lacks pharmacy.stock.adjust, so U-NOPE is a known member of staff
  // who still cannot authorise.
  m.role("R-DISP-ONLY", {"pharmacy.dispense"});
  m.staff("U-NOPE", "Nkem Nope", {"R-DISP-ONLY"});
  const std::string lot = batch("ST-MAIN", 5, "2027-01-01");
  // Same drug, size and expiry, but in the other store. Written off at ST-MAIN it has 0 on hand,
  // because the level is taken for the store named and not for the batch as a whole.
  const std::string elsewhere = batch("ST-DISP", 5, "2027-01-01");
  const struct {
    std::string authoriser, batch, kind, reason;
    std::int64_t quantity;
    std::optional<std::string> pin;
    std::string refused;
  } cases[] = {
      {"U-PHARM", lot, "lost", "Gone", 1, std::nullopt, "Say whether it expired, was damaged or something else."},
      {"U-PHARM", lot, "damage", "  ", 1, std::nullopt, "Say what happened; it is reported. [reason: Give a reason.]"},
      {"U-GHOST", lot, "damage", "Broken", 1, std::nullopt,
       "That person is not an active member of staff on this machine. [authorised_by: Choose an active member of "
       "staff.]"},
      // The acting user holds the key; the authoriser named does not.
      {"U-NOPE", lot, "damage", "Broken", 1, "2468",
       "Nkem Nope cannot authorise a write-off (pharmacy.stock.adjust). [authorised_by: Choose someone whose role "
       "allows it.]"},
      {"U-WIT", lot, "damage", "Broken", 1, std::nullopt,
       "The authoriser confirms with their PIN. [authorised_by: Enter the authoriser's PIN.]"},
      {"U-WIT", lot, "damage", "Broken", 1, "1357",
       "The PIN is not right. 4 attempts left before it locks. [authorised_by: Check the authoriser's PIN.]"},
      {"U-PHARM", lot, "damage", "Broken", 0, std::nullopt, "Batch LOT-5 has 5 on hand here. [quantity: At most 5.]"},
      {"U-PHARM", lot, "damage", "Broken", 6, std::nullopt, "Batch LOT-5 has 5 on hand here. [quantity: At most 5.]"},
      {"U-PHARM", elsewhere, "damage", "Broken", 1, std::nullopt, "Batch  has 0 on hand here. [quantity: At most 0.]"},
      {"U-PHARM", lot, "damage", "Broken", kMaxUnits + 1, std::nullopt,
       "No quantity may be more than 1,000,000,000 units. [quantity: At most 1,000,000,000.]"},
  };
  for (const auto& c : cases) {
    // Every case is tried at ST-MAIN, and none may use up stock: the accepted write-offs below
    // need all 5 units.
    EXPECT_EQ(refusal([&] { writeOff(c.authoriser, c.batch, "ST-MAIN", c.kind, c.quantity, c.reason, c.pin); }),
              c.refused);
  }
  // Just the wrong PIN counts as a failed attempt. A PIN left out does not, nor does the one given
  // with U-NOPE, who is refused for the role.
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE event_type = 'device.auth_failed'"), 1);

  // In date, written off as "expiry" all the same; the actor authorises
  // without a PIN, another member with theirs.
  const EventEnvelope own = writeOff("U-PHARM", lot, "ST-MAIN", "expiry", 2, " Recalled ");
  EXPECT_EQ(own.payload()["kind"], "expiry");
  EXPECT_EQ(own.payload()["reason"], "Recalled");
  EXPECT_EQ(own.payload()["authorised_by"], "U-PHARM");
  // The whole line is compared, so a write-off names batch, drug and quantity and leaves out the
  // batch number and expiry that a theatre notice carries.
  EXPECT_EQ(own.payload()["lines"], Json::parse(R"([{"batch_id":")" + lot + R"(","drug_id":"D-PCM","quantity":2}])"));
  // Takes the rest: 2 + 3 = 5, so the lot ends at 0 in ST-MAIN while the other store keeps its 5.
  const EventEnvelope theirs = writeOff("U-WIT", lot, "ST-MAIN", "damage", 3, "Dropped", "2468");
  EXPECT_EQ(theirs.payload()["authorised_by"], "U-WIT");
  // The PIN may be used for checking but must not reach the payload of an event, where it would be
  // kept and synced.
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE payload LIKE '%2468%'"), 0);
  EXPECT_EQ(onHand(), (Levels{{{"ST-MAIN", lot}, 0}, {{"ST-DISP", elsewhere}, 5}}));
}

// Follows one lot through two theatre stores. Each move that touches one appends a
// theatre.supplies_moved for it ahead of the move's own event.
TEST_F(StockMovesTest, TheatreStoresHearOfEveryMoveInTheSameAppend) {
  // Checks the type of the event before handing over its payload, so a wrong order in the append
  // fails here and not later on some absent field.
  const auto noticeOf = [](const Appended& e) {
    EXPECT_EQ(e.eventType, "theatre.supplies_moved");
    EXPECT_EQ(e.aggregateType, "theatre_store");
    return e.payload;
  };
  // A delivery into a theatre store: its "in" notice carries the new batches.
  std::int64_t seq = lastSeq();
  const EventEnvelope received = pharmacy.receive(kDispenser, "ST-TH1", std::nullopt, std::nullopt, std::nullopt,
                                                  {{"D-PCM", "gz-1", "2027-01-01", 10, 150}});
  std::vector<Appended> appended = since(seq);
  // Stops the test if the notice is missing, since the entries are read by index right after.
  ASSERT_EQ(appended.size(), 2u);
  Json notice = noticeOf(appended[0]);
  const std::string lot = received.payload()["lines"][0]["batch_id"];
  // There is no transfer here, so transfer_id holds the id of the receipt. The batch number is
  // already in its stored form, GZ-1 for the "gz-1" that was typed.
  EXPECT_EQ(
      notice,
      Json::parse(
          R"({"transfer_id":")" + received.aggregateId() +
          R"(","store_id":"ST-TH1","direction":"in","lines":[{"batch_id":")" + lot +
          R"(","drug_id":"D-PCM","batch_number":"GZ-1","expires_on":"2027-01-01","quantity":10}],"moved_by":"U-PHARM"})"));
  EXPECT_EQ(appended[1].eventId, received.eventId());

  // Between two theatre stores, the second out of use but still a theatre's:
  // out, in, then the transfer. The lines come whole from the batch.
  EXPECT_EQ(refusal([&] { pharmacy.transfer(kDispenser, "D-PCM", "ST-TH1", "ST-TH2", 1, std::nullopt); }),
            "Choose stores in use at this facility.");
  // A transfer into a store out of use is refused for theatres as well, so ST-TH2 is put in use
  // before the move is tried again.
  store("ST-TH2", "Theatre 2", "theatre");
  seq = lastSeq();
  const EventEnvelope moved2 = pharmacy.transfer(kDispenser, "D-PCM", "ST-TH1", "ST-TH2", 4, std::nullopt);
  appended = since(seq);
  ASSERT_EQ(typesOf(appended),
            (std::vector<std::string>{"theatre.supplies_moved", "theatre.supplies_moved", "stock.transferred"}));
  const Json out = noticeOf(appended[0]), in = noticeOf(appended[1]);
  EXPECT_EQ(out["direction"], "out");
  EXPECT_EQ(out["store_id"], "ST-TH1");
  EXPECT_EQ(in["direction"], "in");
  EXPECT_EQ(in["store_id"], "ST-TH2");
  // The notice carries the id of the transfer that caused it, so the two can be matched.
  EXPECT_EQ(out["transfer_id"], moved2.aggregateId());
  // The call gave a drug and a quantity and no batch, so the number and expiry in the notice can
  // only come from the stored batch.
  EXPECT_EQ(in["lines"][0]["batch_number"], "GZ-1");
  EXPECT_EQ(in["lines"][0]["expires_on"], "2027-01-01");
  EXPECT_EQ(in["lines"][0]["quantity"], 4);

  // A dispense from a theatre store and a return into it tell the theatre too.
  prescribeAndPrice("RX-TH", 5, "D-PCM", std::string("S-HMO"));
  DispenseRequest r;
  // Hands out 3 of the 5 prescribed; ST-TH1 goes from 6 to 3.
  r.quantity = 3;
  r.storeId = "ST-TH1";
  // Read after the prescription is priced, so that what follows holds the events of the dispense
  // alone.
  seq = lastSeq();
  const EventEnvelope handed = dispense("RX-TH", r);
  appended = since(seq);
  ASSERT_EQ(typesOf(appended), (std::vector<std::string>{"theatre.supplies_moved", "dispense.recorded"}));
  notice = noticeOf(appended[0]);
  EXPECT_EQ(notice["direction"], "out");
  EXPECT_EQ(notice["transfer_id"], handed.aggregateId());
  EXPECT_EQ(notice["lines"][0]["batch_number"], "GZ-1");
  seq = lastSeq();
  const EventEnvelope back = pharmacy.returnToStock(handed.aggregateId(), kDispenser, 1, "Not used");
  appended = since(seq);
  ASSERT_EQ(typesOf(appended), (std::vector<std::string>{"theatre.supplies_moved", "dispense.returned"}));
  notice = noticeOf(appended[0]);
  EXPECT_EQ(notice["direction"], "in");
  // The notice points to the return and not to the dispense it reverses: a dispense may be
  // returned in parts, and the return has an id of its own.
  EXPECT_EQ(notice["transfer_id"], back.payload()["return_id"]);
  EXPECT_EQ(notice["lines"][0]["quantity"], 1);

  // A write-off from one: "out".
  seq = lastSeq();
  run(pharmacy.writeOff(kDispenser, "U-PHARM", lot, "ST-TH2", "damage", 1, "Torn pack"));
  appended = since(seq);
  ASSERT_EQ(typesOf(appended), (std::vector<std::string>{"theatre.supplies_moved", "stock.written_off"}));
  EXPECT_EQ(noticeOf(appended[0])["direction"], "out");
  // Out of a theatre store into the main store: the theatre's notice only.
  seq = lastSeq();
  // Main store is not a theatre's, so its side of the move gets no notice and two events are
  // appended, not three.
  pharmacy.transfer(kDispenser, "D-PCM", "ST-TH2", "ST-MAIN", 1, std::nullopt);
  EXPECT_EQ(typesOf(since(seq)), (std::vector<std::string>{"theatre.supplies_moved", "stock.transferred"}));
  // ST-TH1: 10 - 4 moved - 3 dispensed + 1 returned = 4. ST-TH2: 4 - 1 written off - 1 moved = 2.
  // The last one is in ST-MAIN.
  EXPECT_EQ(onHand(), (Levels{{{"ST-TH1", lot}, 4}, {{"ST-TH2", lot}, 2}, {{"ST-MAIN", lot}, 1}}));
}

}  // namespace
}  // namespace morvanta::test
