/*
 * Takes stock counts through the pharmacy service from opening to sign-off or abandonment, and
 * checks the levels, movements and events they leave. The fixture adds one more supervisor to the
 * shared stock set-up and wraps two repeated steps: opening a count and reading the expected
 * figures back by batch. Tests receive batches, open a count, record quantities, then try to close
 * it, moving the shared clock where the moment of counting matters. Refusals are compared by their
 * full text and are tried before the call that succeeds, because success changes the state they
 * depend on.
 */
#include "stock_kit.h"

namespace morvanta::test {
namespace {

const Actor kTech{"U-TECH", "pharmacist"};
const Actor kLead{"U-LEAD", "supervisor"};
// A second supervisor is needed because a count that kLead took part in is refused to kLead and
// still has to be signed off by somebody.
const Actor kBoss{"U-BOSS", "supervisor"};

struct CountsTest : StockTest {
  void SetUp() override {
    StockTest::SetUp();
    // R-APPROVE is not made in this fixture, so the base set-up has to run before a member of
    // staff is given it.
    m.staff("U-BOSS", "Bisi Boss", {"R-APPROVE"});
  }
  // Returns the aggregate id of the opening event, which is the count's id and the handle the
  // later calls take.
  std::string open(const std::string& storeId, bool blind = false, const Actor& actor = kTech) {
    return pharmacy.openCount(actor, blind, storeId).aggregateId();
  }
  void at(const std::string& time) { m.clock.set(parseTime(time)); }
  // Maps batch id to expected quantity. A batch maps to nullopt where the service gives no figure,
  // as in a blind count for a line read for its counter or not counted yet.
  std::map<std::string, std::optional<std::int64_t>> expected(const std::string& countId, bool forCounter) {
    std::map<std::string, std::optional<std::int64_t>> out;
    for (const CountLine& l : pharmacy.countLines(countId, forCounter)) out[l.line.batchId] = l.expectedQuantity;
    return out;
  }
};

// The expected figure is fixed at the moment of counting. 10 received, 13 counted at 10:05 and 4
// dispensed at 10:10 still expects 10, so the variance is 13 - 10 = 3, not 13 - 6 = 7.
TEST_F(CountsTest, ABatchIsExpectedAtWhatItHeldWhenItWasCounted) {
  const std::string lot = batch("ST-DISP", 10, "2026-09-01");
  prescribeAndPrice("RX-1", 4, "D-PCM", std::string("S-HMO"));
  at("2026-03-04T10:05:00.000Z");
  const std::string count = open("ST-DISP");
  EXPECT_EQ(pharmacy.counts().front().countId, count);
  pharmacy.recordCount(count, {{lot, 13}}, kTech);
  at("2026-03-04T10:10:00.000Z");
  DispenseRequest r;
  r.quantity = 4;
  r.storeId = "ST-DISP";
  dispense("RX-1", r);  // after the count: not in what was expected
  EXPECT_EQ(expected(count, false), (std::map<std::string, std::optional<std::int64_t>>{{lot, 10}}));

  // A refused sign-off leaves the count open: the same count is signed off below once the
  // difference is explained.
  EXPECT_EQ(refusal([&] { pharmacy.signOff(count, kLead, {}); }),
            "Explain every difference before signing off: LOT-10. [explanations: Explain each difference.]");
  const EventEnvelope signed_ = pharmacy.signOff(count, kLead, {{lot, "  Found a box behind the shelf "}});
  const Json& adjustment = signed_.payload()["adjustments"][0];
  EXPECT_EQ(adjustment, Json::parse(R"({"batch_id":")" + lot +
                                    R"(","drug_id":"D-PCM","expected_quantity":10,"counted_quantity":13,"variance":3,)"
                                    R"("unit_cost_kobo":150,"explanation":"Found a box behind the shelf"})"));
  // The movement holds the variance, not the quantity counted, so it adds to whatever moved since:
  // 10 - 4 + 3 = 9 on hand.
  EXPECT_EQ(m.scalar("SELECT quantity FROM stock_movements WHERE kind = 'count_adjustment'"), 3);
  // Counted 13, less the 4 handed over after the counting moment.
  EXPECT_EQ(onHand().at({"ST-DISP", lot}), 9);
  EXPECT_EQ(expected(count, false), (std::map<std::string, std::optional<std::int64_t>>{{lot, 10}}));
  // The status is looked at before the differences: these empty explanations would otherwise bring
  // the message about explaining each difference.
  EXPECT_EQ(refusal([&] { pharmacy.signOff(count, kBoss, {}); }), "That count is signed off already.");
  EXPECT_EQ(refusal([&] { pharmacy.abandonCount(count, kBoss, "x"); }), "That count is signed off already.");
}

// The snapshot takes levels below zero and leaves out those at zero. The first batch stands at 10
// - 12 = -2 and is listed; the second, 5 received and 5 written off, is not.
TEST_F(CountsTest, OneOpenCountAStoreWithASnapshotOfEveryLevelNotZero) {
  store("ST-SHUT", "Old store", "dispensary", false);
  const std::string minus = batch("ST-DISP", 10, "2026-09-01");
  const std::string zero = batch("ST-DISP", 5, "2026-09-01");
  run(pharmacy.writeOff(kDispenser, kDispenser.userId, zero, "ST-DISP", "damage", 5, "Wet"));
  // The theatre's use of a batch beyond what this device holds.
  m.fromPortal("theatre.consumables_used", "CASE-1",
               {{"usage_id", "USE-1"},
                {"store_id", "ST-DISP"},
                {"lines", {{{"batch_id", minus}, {"drug_id", "D-PCM"}, {"quantity", 12}}}}});
  EXPECT_EQ(refusal([&] { pharmacy.openCount(kTech, true, "ST-NONE"); }), "Choose the store to count.");
  // A row marked open with no opening event behind it and an empty opened_at. It must neither
  // block a new count of the store nor accept a recording, and both are checked below.
  m.db->prepare(
          "INSERT INTO stock_counts (count_id, store_id, status, opened_by, opened_at) "
          "VALUES ('C-GHOST', 'ST-DISP', 'open', '', '')")
      .run();
  const EventEnvelope opened = pharmacy.openCount(kTech, false, "ST-DISP");
  EXPECT_EQ(opened.payload()["snapshot"],
            Json::parse(R"([{"batch_id":")" + minus + R"(","drug_id":"D-PCM","system_quantity":-2}])"));
  EXPECT_EQ(opened.payload()["blind"], false);
  // The limit is per store: ST-DISP is refused here while ST-SHUT can be opened straight after.
  EXPECT_EQ(refusal([&] { pharmacy.openCount(kTech, true, "ST-DISP"); }),
            "Dispensary already has a count open. Finish or abandon it first.");
  EXPECT_NO_THROW(pharmacy.openCount(kTech, true, "ST-SHUT"));  // out of use, still counted

  const std::string count = opened.aggregateId();
  EXPECT_EQ(refusal([&] {
              pharmacy.recordCount("C-NONE", {{minus, 1}}, kTech);
            }),
            "That count is not on this machine.");
  EXPECT_EQ(refusal([&] {
              pharmacy.recordCount("C-GHOST", {{minus, 1}}, kTech);
            }),
            "That count is not on this machine.");
  EXPECT_EQ(refusal([&] { pharmacy.recordCount(count, {}, kTech); }), "Enter at least one quantity.");
  EXPECT_EQ(refusal([&] {
              pharmacy.recordCount(count, {{minus, -1}}, kTech);
            }),
            "A quantity counted cannot be negative.");
  // A refused recording leaves no line behind. Had B-NONE been kept, the size checked after the
  // accepted recording would be 3 instead of 2.
  EXPECT_EQ(refusal([&] {
              pharmacy.recordCount(count, {{"B-NONE", 1}}, kTech);
            }),
            "A batch counted is not on this machine.");
  EXPECT_EQ(refusal([&] {
              pharmacy.recordCount(count, {{minus, kMaxUnits + 1}}, kTech);
            }),
            "No quantity may be more than 1,000,000,000 units.");
  // 0 is a count; a batch outside the snapshot gets a line of its own.
  pharmacy.recordCount(count, {{minus, 0}, {zero, 0}}, kTech);
  EXPECT_EQ(pharmacy.countLines(count).size(), 2u);

  EXPECT_EQ(refusal([&] { pharmacy.abandonCount(count, kTech, " "); }),
            "Say why the count is abandoned. [reason: Give a reason.]");
  EXPECT_EQ(pharmacy.abandonCount(count, kTech, " Stock arrived ").payload()["reason"], "Stock arrived");
  EXPECT_EQ(refusal([&] { pharmacy.recordCount(count, {{minus, 1}}, kTech); }), "That count is abandoned already.");
  // Abandoning closes the count to further recording but frees its store, so the opening refused
  // earlier now goes through.
  EXPECT_NO_THROW(open("ST-DISP"));
}

// The steps follow the order of the checks: known count, permission, something counted, nothing
// left uncounted, not one of the counters, differences explained. Each refusal is reached by first
// meeting the conditions before it, so the steps cannot be reordered freely.
TEST_F(CountsTest, TheSignOffChecksInOrderAndNeedsSomeoneWhoCountedNone) {
  drug("D-AMX", "Amoxicillin");
  const std::string a = batch("ST-DISP", 4, "2026-09-01");
  const std::string b = batch("ST-DISP", 6, "2026-06-01");
  const std::string amx = batch("ST-DISP", 2, "2026-12-01", "D-AMX");
  store("ST-EMPTY", "Empty shelf", "dispensary");
  const std::string empty = open("ST-EMPTY");
  const std::string count = open("ST-DISP");
  // A batch another device counted that this one has not received yet.
  m.fromPortal(
      "stock.count_recorded", count,
      {{"count_id", count}, {"lines", {{{"batch_id", "B-FAR"}, {"counted_quantity", 1}}}}, {"counted_by", "U-FAR"}});
  // Sorted by the drug's label ("" first), then expiry.
  std::vector<std::string> order;
  for (const CountLine& l : pharmacy.countLines(count)) order.push_back(l.line.batchId);
  // B-FAR has no batch row here, so its label is empty and it leads. Amoxicillin follows, then the
  // two D-PCM batches, June before September.
  EXPECT_EQ(order, (std::vector<std::string>{"B-FAR", amx, b, a}));

  EXPECT_EQ(refusal([&] { pharmacy.signOff("C-NONE", kLead, {}); }), "That count is not on this machine.");
  EXPECT_EQ(refusal([&] { pharmacy.signOff(count, kTech, {}); }),
            "Tunde Tech cannot sign off a count (pharmacy.count.approve). [authorised_by: Choose someone whose role "
            "allows it.]");
  EXPECT_EQ(refusal([&] { pharmacy.signOff(empty, kLead, {}); }), "Nothing has been counted.");
  // B-FAR arrived already counted, which gets past the check for an empty count; the three left
  // are a, b and amx.
  EXPECT_EQ(refusal([&] { pharmacy.signOff(count, kLead, {}); }),
            "3 batches have not been counted. Count them, as zero when there is none on the shelf.");
  pharmacy.recordCount(count, {{a, 4}, {b, 5}}, kTech);
  EXPECT_EQ(refusal([&] { pharmacy.signOff(count, kLead, {}); }),
            "1 batch has not been counted. Count them, as zero when there is none on the shelf.");

  // The lead counts a batch, the technician saves every figure again: the
  // lead is still one of the counters.
  pharmacy.recordCount(count, {{amx, 3}}, kLead);
  pharmacy.recordCount(count, {{a, 4}, {b, 5}, {amx, 3}}, kTech);
  // Saving again replaced the name on the lead's line, so no line names U-LEAD any more. The
  // refusal that follows therefore cannot rest on the lines' counted_by alone.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM stock_count_lines WHERE counted_by = 'U-LEAD'"), 0);
  EXPECT_EQ(refusal([&] { pharmacy.signOff(count, kLead, {}); }),
            "You counted part of this; someone who did not count it must sign it off.");
  // Three lines differ: B-FAR 1 against 0, amx 3 against 2, b 5 against 6. They are named in line
  // order, by batch number where the batch is known and by id otherwise; the needless explanation
  // for a is no error.
  EXPECT_EQ(refusal([&] {
              pharmacy.signOff(count, kBoss, {{a, "no difference here"}});
            }),
            "Explain every difference before signing off: B-FAR, LOT-2, LOT-6. [explanations: Explain each "
            "difference.]");
  const EventEnvelope done =
      pharmacy.signOff(count, kBoss, {{a, "no difference here"}, {b, "Broken"}, {amx, "Extra"}, {"B-FAR", "?"}});
  std::map<std::string, Json> by;
  for (const Json& adj : done.payload()["adjustments"]) by[adj["batch_id"]] = adj;
  EXPECT_TRUE(by[a]["explanation"].is_null());  // no difference: nothing to explain
  EXPECT_EQ(by[a]["variance"], 0);
  EXPECT_EQ(by[b]["variance"], -1);
  EXPECT_EQ(by[amx]["variance"], 1);
  EXPECT_EQ(by["B-FAR"]["unit_cost_kobo"], 0);  // the batch is not here
  // Levels after the adjustments: 6 - 1 = 5, 2 + 1 = 3, and 0 + 1 = 1 for a batch never received
  // on this device.
  EXPECT_EQ(onHand().at({"ST-DISP", b}), 5);
  EXPECT_EQ(onHand().at({"ST-DISP", amx}), 3);
  EXPECT_EQ(onHand().at({"ST-DISP", "B-FAR"}), 1);
}

TEST_F(CountsTest, ABlindCountHidesTheExpectedFiguresFromItsCounter) {
  const std::string a = batch("ST-DISP", 4, "2026-09-01");
  const std::string b = batch("ST-DISP", 6, "2026-06-01");
  const std::string count = open("ST-DISP", true);
  pharmacy.recordCount(count, {{a, 4}}, kTech);
  using Expected = std::map<std::string, std::optional<std::int64_t>>;
  EXPECT_EQ(expected(count, true), (Expected{{a, std::nullopt}, {b, std::nullopt}}));
  // Read for someone other than the counter, a figure appears once its batch is counted: 4 for a,
  // none yet for b.
  EXPECT_EQ(expected(count, false), (Expected{{a, 4}, {b, std::nullopt}}));
  pharmacy.recordCount(count, {{b, 6}}, kTech);
  pharmacy.signOff(count, kLead, {});
  EXPECT_EQ(expected(count, true), (Expected{{a, std::nullopt}, {b, std::nullopt}}));
  EXPECT_EQ(expected(count, false), (Expected{{a, 4}, {b, 6}}));
  // Both batches were counted as held, so no explanation was asked for, and a variance of 0 writes
  // no movement.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM stock_movements WHERE kind = 'count_adjustment'"), 0);
}

// Signing off a theatre store's count also writes notices of what moved, gains apart from losses:
// 7 - 5 = 2 goes in, and 3 - 6 = -3 goes out as a positive 3.
TEST_F(CountsTest, ATheatreStoresGainsComeInAndItsLossesGoOut) {
  store("ST-TH", "Theatre", "theatre");
  const std::string up = batch("ST-TH", 5, "2026-09-01");
  const std::string down = batch("ST-TH", 6, "2026-12-01");
  const std::string count = open("ST-TH");
  pharmacy.recordCount(count, {{up, 7}, {down, 3}}, kTech);
  // Marks the device's last event, so the query below reads just what the sign-off appended.
  const std::int64_t seq = m.scalar("SELECT MAX(device_seq) FROM events WHERE device_id = 'DEV-A'");
  pharmacy.signOff(count, kLead, {{up, "Found"}, {down, "Used, not booked"}});
  std::vector<std::pair<std::string, Json>> appended;
  Statement s = m.db->prepareOnce(
      "SELECT event_type, payload FROM events WHERE device_id = 'DEV-A' AND device_seq > ? ORDER BY device_seq");
  s.bind(1, seq);
  while (s.step()) appended.emplace_back(s.text(0), Json::parse(s.text(1)));
  // An assertion that stops the test, because the indexing below would run past the end of a
  // shorter list.
  ASSERT_EQ(appended.size(), 3u);
  EXPECT_EQ(appended[2].first, "stock.count_signed_off");
  const Json& in = appended[0].second;
  const Json& out = appended[1].second;
  EXPECT_EQ(appended[0].first, "theatre.supplies_moved");
  EXPECT_EQ(in["direction"], "in");
  EXPECT_EQ(in["transfer_id"], count);
  EXPECT_EQ(in["lines"],
            Json::parse(R"([{"batch_id":")" + up +
                        R"(","drug_id":"D-PCM","batch_number":"LOT-5","expires_on":"2026-09-01","quantity":2}])"));
  EXPECT_EQ(out["direction"], "out");
  EXPECT_EQ(out["lines"][0]["batch_id"], down);
  EXPECT_EQ(out["lines"][0]["quantity"], 3);
  // The notices do not move stock a second time: 5 + 2 is 7, not 9, and 6 - 3 is 3, not 0.
  EXPECT_EQ(onHand(),
            (std::map<std::pair<std::string, std::string>, std::int64_t>{{{"ST-TH", up}, 7}, {{"ST-TH", down}, 3}}));
}

}  // namespace
}  // namespace morvanta::test
