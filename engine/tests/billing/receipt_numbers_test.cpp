#include "billing/billing_projector.h"
#include "billing_fixture.h"

namespace morvanta {
namespace {

using test::Author;
using test::BillingTest;
using test::kCashier;

struct ReceiptNumbersTest : BillingTest {
  Author till{"DEV-B"};
  std::map<std::int64_t, EventEnvelope> issued;

  void block(std::int64_t start, std::int64_t end, std::int64_t next, const std::string& issuedBy = "HUB") {
    m.receiptBlock(start, end, next, issuedBy);
  }
  void subBlock(std::int64_t start, std::int64_t end, const std::string& issuedTo) {
    m.receiptSubBlock(start, end, issuedTo);
  }
  // Receipts numbered so by the other till, received in one batch.
  void receipts(const std::vector<std::int64_t>& numbers) {
    std::vector<EventEnvelope> batch;
    for (std::int64_t n : numbers) {
      const std::string number = m.numbers.defaultFormat("receipt", n);
      batch.push_back(till.sign("receipt.issued", "RC-" + std::to_string(n),
                                {{"receipt_id", "RC-" + std::to_string(n)}, {"receipt_number", number},
                                 {"patient_id", "P-1"}, {"method", "pos"}, {"amount_kobo", 1000},
                                 {"unallocated_kobo", 1000}},
                                kCashier));
      issued.insert_or_assign(n, batch.back());
    }
    m.receive(batch);
    // No journal comes with these rows.
    selfPay = false;
  }
  // Voided on the other till; the void's event id.
  std::string voidIt(std::int64_t n) {
    const std::string id = "RC-" + std::to_string(n);
    EventEnvelope e = till.sign("receipt.voided", id, {{"receipt_id", id}, {"reason", "Wrong patient"},
                                                       {"authorised_by", "U-SUP"}}, kCashier);
    m.receive({e});
    return e.eventId();
  }
  std::vector<std::int64_t> gapNumbers(const MissingNumberReport& r) {
    std::vector<std::int64_t> out;
    for (const auto& g : r.gaps) out.push_back(g.number);
    return out;
  }
};

TEST(ReceiptNumberValue, IsTheNumberAfterTheLastHyphen) {
  const struct {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"MVH-R-000123", 123},
      {"PROV-ABC123-0007", 7},
      {"R123", std::nullopt},
      {"MVH-R-", std::nullopt},
      {"MVH-R-12a", std::nullopt},
      {"X-999999999999999999", 999999999999999999},
      {"X-000000000000000000007", 7},
      {"-9223372036854775807", INT64_MAX},
      {"X-9223372036854775808", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BillingService::valueOf(c.text), c.value) << c.text;
}

TEST_F(ReceiptNumbersTest, AGapIsNamedWithItsNeighboursAndAVoidFillsIt) {
  block(1, 100, 6);
  receipts({1, 2, 4, 5});
  MissingNumberReport report = m.billing.missingNumbers();
  ASSERT_EQ(report.gaps.size(), 1u);
  EXPECT_EQ(report.gaps[0], (MissingNumber{3, "MVH-R-000003", 1, 100, "", "MVH-R-000002", issued.at(2).eventId(),
                                           "MVH-R-000004", issued.at(4).eventId()}));
  EXPECT_FALSE(report.clean());
  EXPECT_EQ(report.blocks, (std::vector<BlockSummary>{{1, 100, 6, "HUB", ""}}));
  EXPECT_EQ(report.checkedAt, m.clock.correctedNow());

  receipts({3});
  const std::string voided = voidIt(3);
  voidIt(1);
  report = m.billing.missingNumbers();
  EXPECT_TRUE(report.gaps.empty());
  ASSERT_EQ(report.voids.size(), 2u);
  EXPECT_EQ(report.voids[0].receipt.receiptNumber, "MVH-R-000001");
  EXPECT_EQ(report.voids[1].receipt.receiptNumber, "MVH-R-000003");
  EXPECT_EQ(report.voids[1].eventId, voided);
  EXPECT_TRUE(report.clean());
}

TEST_F(ReceiptNumbersTest, OfTwoReceiptsUnderOneNumberTheLastIssuedNamesTheGap) {
  block(1, 100, 8);
  receipts({1, 2, 4, 6, 7});
  // Number 4 again under another receipt, issued at the same moment with a
  // later id, and voided: it is the neighbour both gaps name.
  EventEnvelope again = till.sign("receipt.issued", "RC-4B",
                                  {{"receipt_id", "RC-4B"}, {"receipt_number", "MVH-R-000004"}, {"patient_id", "P-1"},
                                   {"method", "pos"}, {"amount_kobo", 1000}, {"unallocated_kobo", 1000}},
                                  kCashier);
  m.receive({again});
  voidIt(7);
  const MissingNumberReport report = m.billing.missingNumbers();
  ASSERT_EQ(gapNumbers(report), (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(report.gaps[0].afterEventId, again.eventId());
  EXPECT_EQ(report.gaps[1].beforeEventId, again.eventId());
  EXPECT_EQ(report.gaps[1].afterEventId, issued.at(6).eventId());
  ASSERT_EQ(report.voids.size(), 1u);
  EXPECT_EQ(report.voids[0].receipt.receiptId, "RC-7");
}

TEST_F(ReceiptNumbersTest, OnlyNumbersAlreadyHandedOutAreExamined) {
  // Nothing handed out yet, though receipts carry its numbers.
  block(1, 50, 1);
  receipts({2, 3});
  // Neighbours are looked for within the block only: the receipts of the
  // first block are no neighbours of the second's gaps.
  block(201, 300, 204);
  block(301, 310, 311);
  receipts({302, 310, 290});
  MissingNumberReport report = m.billing.missingNumbers();
  EXPECT_EQ(gapNumbers(report), (std::vector<std::int64_t>{201, 202, 203, 301, 303, 304, 305, 306, 307, 308, 309}));
  // Above the next value, up to the block's end, still counts as above.
  EXPECT_EQ(report.gaps[0].beforeNumber, std::nullopt);
  EXPECT_EQ(report.gaps[0].afterNumber, "MVH-R-000290");
  EXPECT_EQ(report.gaps[3].beforeNumber, std::nullopt);
  EXPECT_EQ(report.gaps[3].afterNumber, "MVH-R-000302");
  EXPECT_EQ(report.gaps.back().beforeNumber, "MVH-R-000302");
  EXPECT_EQ(report.gaps.back().afterEventId, issued.at(310).eventId());
}

TEST_F(ReceiptNumbersTest, AHandedOutSubBlockIsAGapOnlyBehindItsHolder) {
  // A hub's block; 101 to 200 went to another station, which has used up to 149.
  block(1, 1000, 201);
  subBlock(101, 200, "DEV-S");
  subBlock(1001, 1100, "DEV-T");  // outside the block
  std::vector<std::int64_t> numbers;
  for (std::int64_t n = 1; n <= 149; ++n) numbers.push_back(n);
  receipts(numbers);
  EXPECT_TRUE(m.billing.missingNumbers().clean());

  receipts({151});
  MissingNumberReport report = m.billing.missingNumbers();
  ASSERT_EQ(report.gaps.size(), 1u);
  EXPECT_EQ(report.gaps[0], (MissingNumber{150, "MVH-R-000150", 1, 1000, "DEV-S", "MVH-R-000149",
                                           issued.at(149).eventId(), "MVH-R-000151", issued.at(151).eventId()}));

  // The hand-out map names the station for a block that starts where its sub-block does.
  block(2001, 2100, 2001);
  subBlock(2001, 2050, "DEV-U");
  report = m.billing.missingNumbers();
  EXPECT_EQ(report.blocks.back(), (BlockSummary{2001, 2100, 2001, "HUB", "DEV-U"}));
  EXPECT_EQ(report.blocks.front().handedTo, "");
}

// The report worked out the plain way: every receipt read whole, and every
// handed-out number of every block looked at on its own.
MissingNumberReport plainReport(test::MoneyEngine& m) {
  MissingNumberReport out;
  std::vector<Receipt> all;
  {
    Statement s = m.db->prepare(std::string("SELECT ") + Receipt::kColumns + " FROM receipts WHERE issued_at <> ''");
    while (s.step()) all.push_back(Receipt::read(s));
  }
  const auto issuedBefore = [](const Receipt& a, const Receipt& b) {
    return std::tie(a.issuedAt, a.receiptId) < std::tie(b.issuedAt, b.receiptId);
  };
  // By value, the receipt each number shows: the last issued of those holding it.
  std::map<std::int64_t, const Receipt*> shown;
  for (const Receipt& r : all) {
    if (r.provisional) {
      out.provisional.push_back(r);
      continue;
    }
    if (r.status == "voided") out.voids.push_back({r, r.voidedEventId.value_or(r.issuedEventId)});
    if (auto n = BillingService::valueOf(r.receiptNumber)) {
      const Receipt*& at = shown[*n];
      if (at == nullptr || issuedBefore(*at, r)) at = &r;
    }
  }
  std::sort(out.provisional.begin(), out.provisional.end(), issuedBefore);
  std::sort(out.voids.begin(), out.voids.end(), [&](const VoidedNumber& a, const VoidedNumber& b) {
    if (a.receipt.receiptNumber != b.receipt.receiptNumber) return a.receipt.receiptNumber < b.receipt.receiptNumber;
    return issuedBefore(a.receipt, b.receipt);
  });

  struct Sub {
    std::int64_t start, end;
    std::string to;
  };
  std::vector<Sub> subs;
  {
    Statement s = m.db->prepare(
        "SELECT block_start, block_end, issued_to FROM number_sub_blocks WHERE series = 'receipt' "
        "ORDER BY block_start, block_end, issued_at, id");
    while (s.step()) subs.push_back({s.int64(0), s.int64(1), s.text(2)});
  }
  Statement blocks = m.db->prepare(
      "SELECT block_start, block_end, next_value FROM number_blocks WHERE series = 'receipt' "
      "ORDER BY block_start, block_end");
  while (blocks.step()) {
    const std::int64_t start = blocks.int64(0), end = blocks.int64(1), last = std::min(end, blocks.int64(2) - 1);
    for (std::int64_t n = start; n <= last; ++n) {
      if (shown.contains(n)) continue;
      // The first sub-block of this block not yet behind n, if it has begun.
      const Sub* covering = nullptr;
      for (const Sub& sub : subs) {
        if (sub.start < start || sub.end > end || sub.end < n) continue;
        if (sub.start <= n) covering = &sub;
        break;
      }
      auto above = shown.upper_bound(n);
      if (above != shown.end() && above->first > end) above = shown.end();
      if (covering && (above == shown.end() || above->first > covering->end)) continue;
      auto below = shown.lower_bound(n);
      below = below == shown.begin() || std::prev(below)->first < start ? shown.end() : std::prev(below);
      MissingNumber gap{n, m.numbers.defaultFormat("receipt", n), start, end,
                        covering ? covering->to : "", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
      if (below != shown.end()) {
        gap.beforeNumber = below->second->receiptNumber;
        gap.beforeEventId = below->second->issuedEventId;
      }
      if (above != shown.end()) {
        gap.afterNumber = above->second->receiptNumber;
        gap.afterEventId = above->second->issuedEventId;
      }
      out.gaps.push_back(gap);
    }
  }
  return out;
}

TEST_F(ReceiptNumbersTest, TheReportAgreesWithThePlainWayOfWorkingItOut) {
  block(1, 40, 31);
  block(101, 160, 161);
  block(201, 210, 201);  // nothing handed out yet
  subBlock(11, 20, "DEV-S");
  subBlock(121, 130, "DEV-T");
  receipts({1, 2, 3, 5, 6, 9, 12, 14, 25, 26, 30, 35, 101, 102, 104, 131, 140, 155, 203});
  voidIt(2);
  voidIt(26);
  voidIt(104);
  // Provisional numbers whose digits fall on gaps, 7 and 103: they fill none.
  for (const auto& [id, number] : {std::pair{"RC-P7", "PROV-DEV-B-0007"}, std::pair{"RC-P103", "PROV-DEV-B-0103"}}) {
    m.receive({till.sign("receipt.issued", id,
                         {{"receipt_id", id}, {"receipt_number", number}, {"patient_id", "P-1"}, {"method", "pos"},
                          {"amount_kobo", 1000}, {"unallocated_kobo", 1000}},
                         kCashier)});
  }
  // A second receipt under 9, issued later, and voided; and a number taken by
  // a backfill whose receipt has not come: 8 stays missing.
  m.clock.advance(std::chrono::seconds(5));
  m.receive({till.sign("receipt.issued", "RC-9B",
                       {{"receipt_id", "RC-9B"}, {"receipt_number", "MVH-R-000009"}, {"patient_id", "P-1"},
                        {"method", "pos"}, {"amount_kobo", 1000}, {"unallocated_kobo", 1000}},
                       kCashier)});
  voidIt(9);
  m.receive({till.sign("receipt.provisional_backfilled", "RC-LATE",
                       {{"receipt_id", "RC-LATE"}, {"provisional_number", "PROV-DEV-B-0009"},
                        {"receipt_number", "MVH-R-000008"}},
                       kCashier)});
  selfPay = false;

  const MissingNumberReport report = m.billing.missingNumbers();
  const MissingNumberReport plain = plainReport(m);
  EXPECT_EQ(report.gaps, plain.gaps);
  EXPECT_EQ(report.voids, plain.voids);
  EXPECT_EQ(report.provisional, plain.provisional);
  // The fixture has what it sets out to: gaps named by both neighbours, by
  // one, and held back behind a sub-block (15 to 20, 121 to 130); three
  // voids of their own number and one of two under 9; two provisional.
  std::vector<std::int64_t> expected = {4, 7, 8, 10, 11, 13, 21, 22, 23, 24, 27, 28, 29, 103};
  for (const auto& [from, to] : {std::pair{105, 120}, std::pair{132, 139}, std::pair{141, 154}, std::pair{156, 160}}) {
    for (std::int64_t n = from; n <= to; ++n) expected.push_back(n);
  }
  EXPECT_EQ(gapNumbers(report), expected);
  EXPECT_EQ(report.gaps[5].issuedTo, "DEV-S");
  EXPECT_EQ(report.voids.size(), 4u);
  EXPECT_EQ(report.provisional.size(), 2u);
}

TEST_F(ReceiptNumbersTest, ProvisionalReceiptsAreNumberedOldestFirstWhileBlocksHaveRoom) {
  const std::string session = m.billing.openSession(kCashier, 0).aggregateId();
  EXPECT_EQ(m.billing.backfillProvisional(kCashier), 0);  // none to number
  IssuedReceipt older = m.billing.takePayment("P-1", kCashier, 1000, "cash", std::nullopt);
  m.clock.advance(std::chrono::seconds(1));
  IssuedReceipt younger = m.billing.takePayment("P-1", kCashier, 2000, "cash", std::nullopt);
  ASSERT_TRUE(older.provisional && younger.provisional);
  // A receipt from another device is never this device's to number.
  m.receive({till.sign("receipt.issued", "RC-X",
                       {{"receipt_id", "RC-X"}, {"receipt_number", "PROV-DEV-B-0001"}, {"patient_id", "P-1"},
                        {"amount_kobo", 500}, {"unallocated_kobo", 500}, {"method", "pos"}},
                       kCashier)});
  selfPay = false;

  const std::int64_t before = m.scalar("SELECT COUNT(*) FROM events");
  EXPECT_EQ(m.billing.backfillProvisional(kCashier), 0);  // no block yet
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM events"), before);
  MissingNumberReport report = m.billing.missingNumbers();
  EXPECT_EQ(report.provisional.size(), 3u);
  EXPECT_EQ(m.billing.provisionalReceiptCount(), 3);
  EXPECT_FALSE(report.clean());

  m.numbers.addBlock("receipt", 1, 1, "HUB");
  EXPECT_EQ(m.billing.backfillProvisional(Actor::system()), 1);
  Receipt numbered = *m.billing.receipt(older.receiptId);
  EXPECT_EQ(numbered.receiptNumber, "MVH-R-000001");
  EXPECT_FALSE(numbered.provisional);
  EXPECT_EQ(numbered.provisionalNumber, older.receiptNumber);
  EXPECT_EQ(numbered.sessionId, session);
  std::vector<EventEnvelope> history = m.billing.history("receipt", older.receiptId);
  ASSERT_EQ(history.size(), 2u);
  const EventEnvelope& e = history[1];
  EXPECT_EQ(e.eventType(), "receipt.provisional_backfilled");
  EXPECT_EQ(numbered.backfilledEventId, e.eventId());
  EXPECT_EQ(e.payload(), (Json{{"receipt_id", older.receiptId}, {"provisional_number", older.receiptNumber},
                               {"receipt_number", "MVH-R-000001"}}));
  EXPECT_EQ(e.idempotencyKey(), "receipt.provisional_backfilled:" + older.receiptId);
  EXPECT_EQ(e.correlationId(), std::nullopt);
  EXPECT_EQ(e.actorUserId(), "system");
  EXPECT_TRUE(m.billing.receipt(younger.receiptId)->provisional);
  EXPECT_EQ(m.billing.missingNumbers().provisional.size(), 2u);
  EXPECT_EQ(m.billing.provisionalReceiptCount(), 2);
  EXPECT_EQ(m.billing.backfillProvisional(kCashier), 0);  // the block is used up

  // Room on paper, but its one number is already taken: the call ends with
  // the refusal and nothing is numbered.
  m.numbers.addBlock("receipt", 2, 2, "HUB");
  m.db->prepare("INSERT INTO used_numbers (series, value, note, recorded_at) VALUES ('receipt', 2, 'typed', '')").run();
  EXPECT_EQ(refusal([&] { m.billing.backfillProvisional(kCashier); }), "No receipt block on this device yet.");
  EXPECT_TRUE(m.billing.receipt(younger.receiptId)->provisional);
}

TEST_F(ReceiptNumbersTest, ABackfillAndItsReceiptFoldTheSameInEitherOrder) {
  m.billing.openSession(kCashier, 0);
  IssuedReceipt r = m.billing.takePayment("P-1", kCashier, 1000, "cash", std::nullopt);
  m.numbers.addBlock("receipt", 7, 9, "HUB");
  ASSERT_EQ(m.billing.backfillProvisional(kCashier), 1);
  std::vector<EventEnvelope> events = m.billing.history("receipt", r.receiptId);
  ASSERT_EQ(events.size(), 2u);
  test::expectSameInEveryOrder(events, {"receipts"});

  // Applied first, the backfill leaves a placeholder that holds the number.
  test::MoneyEngine other("DEV-R");
  other.receive({events[1]});
  Receipt placeholder = *BillingProjector::receipt(*other.db, r.receiptId);
  EXPECT_EQ(std::tie(placeholder.receiptNumber, placeholder.provisional, placeholder.issuedAt),
            std::make_tuple("MVH-R-000007", false, ""));
  EXPECT_EQ(other.billing.receipt(r.receiptId), std::nullopt);
  other.receive({events[0]});
  EXPECT_EQ(other.billing.receipt(r.receiptId)->receiptNumber, "MVH-R-000007");
  EXPECT_TRUE(other.billing.missingNumbers().provisional.empty());
}

}  // namespace
}  // namespace morvanta
