/*
 * Checks how NumberBlockStore issues numbers for each series from the ranges in number_blocks,
 * passes over those in used_numbers, and gives a provisional number when a series has no block.
 * The tests also work behind the store: they set next_value or add used rows by SQL, call the
 * store, then read the tables to see what it saved. GoogleTest builds a new fixture for each test,
 * so blocks and counters do not carry over.
 */
#include "numbering/number_blocks.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "engine_fixture.h"

namespace morvanta {
namespace {

struct NumberBlocksTest : ::testing::Test {
  test::EngineFixture engine;
  // Must stay declared after engine: members are initialised in order, and make() uses the
  // engine's database and clock.
  std::unique_ptr<NumberBlockStore> store = make();

  // Builds another store on the same database, so whatever a replaced store still knows must have
  // been saved there. The end of the device id, ABC123, shows up in provisional numbers. The
  // lambda holds this, so the store must not outlive the fixture.
  std::unique_ptr<NumberBlockStore> make() {
    return std::make_unique<NumberBlockStore>(*engine.db, UlidGenerator(), "01HDEVICE0000000000ABC123", "ABC",
                                              [this] { return engine.clock.correctedNow(); });
  }
  std::int64_t nextValue(std::int64_t blockStart, const char* series = "card") {
    return engine.scalar("SELECT next_value FROM number_blocks WHERE series = '" + std::string(series) +
                         "' AND block_start = " + std::to_string(blockStart));
  }
  // Writes the row directly and leaves next_value alone, unlike recordUsed, so the store has to
  // find the used number itself. No columns are named, so the values must follow the table's
  // column order.
  void used(std::int64_t value, const char* series = "card") {
    engine.db->exec("INSERT INTO used_numbers VALUES ('" + std::string(series) + "', " + std::to_string(value) +
                    ", 'import', 't')");
  }
};

TEST_F(NumberBlocksTest, FormatsOfTheFiveSeries) {
  struct Case {
    const char* series;
    std::int64_t value;
    const char* text;
  };
  // Card numbers are padded to five digits and the others to six. Padding is a minimum: 1234567 is
  // printed whole.
  std::vector<Case> cases = {
      {"card", 42, "ABC/26/00042"},        {"card", 1234567, "ABC/26/1234567"}, {"receipt", 42, "ABC-R-000042"},
      {"admission", 42, "ABC-ADM-000042"}, {"ticket", 42, "ABC-T-000042"},     {"accession", 42, "ABC-A-000042"},
  };
  for (const auto& c : cases) EXPECT_EQ(store->defaultFormat(c.series, c.value), c.text) << c.series;
}

TEST_F(NumberBlocksTest, ReserveIssuesLowestBlockFirstAndSkipsUsedNumbers) {
  // The higher block is added first, so the result shows that the lowest start wins and not the
  // order of adding.
  store->addBlock("receipt", 501, 1000, "hub");
  store->addBlock("receipt", 1, 500, "hub");
  EXPECT_EQ(store->reserve("receipt"), (Reserved{false, "ABC-R-000001"}));

  store->addBlock("card", 1, 10, "cloud");
  for (int v : {1, 2, 3}) used(v);
  EXPECT_EQ(store->reserve("card"), (Reserved{false, "ABC/26/00004"}));
  EXPECT_EQ(nextValue(1), 5);

  // A block whose rest is all used is passed by, then the next one issues.
  store->addBlock("ticket", 1, 2, "hub");
  store->addBlock("ticket", 3, 4, "hub");
  used(1, "ticket");
  used(2, "ticket");
  EXPECT_EQ(store->reserve("ticket").number, "ABC-T-000003");
  // The spent block was left one past its end of 2, although it issued nothing.
  EXPECT_EQ(nextValue(1, "ticket"), 3);
}

TEST_F(NumberBlocksTest, ProvisionalNumbersNeverRepeatAcrossOpenings) {
  EXPECT_EQ(store->reserve("receipt"), (Reserved{true, "PROV-ABC123-0001"}));
  EXPECT_EQ(store->reserve("receipt").number, "PROV-ABC123-0002");
  store = make();  // the engine opened again
  // The series share one counter: two receipts took 0001 and 0002, so the accession gets 0003.
  EXPECT_EQ(store->reserve("accession").number, "PROV-ABC123-0003");
  // A number reserved in a transaction that rolled back was never used.
  EXPECT_THROW(engine.db->transaction([&] {
    // Takes 0004 inside the transaction. The rollback undoes the counter too, so the next call
    // gets 0004 again.
    store->reserve("receipt");
    throw std::runtime_error("the receipt was not saved");
  }),
               std::runtime_error);
  EXPECT_EQ(store->reserve("receipt").number, "PROV-ABC123-0004");
}

TEST_F(NumberBlocksTest, RecordUsedMovesTheBlockPastTheNumber) {
  store->addBlock("card", 1, 10, "cloud");
  engine.db->exec("UPDATE number_blocks SET next_value = 3");
  // The result tells whether a block moved. With next_value at 3, using 7 moves it to 8, and 3 to
  // 6 are passed over.
  EXPECT_TRUE(store->recordUsed(7));
  EXPECT_EQ(nextValue(1), 8);
  // 2 already lies behind next_value, so the block stays at 8, but the number is still recorded.
  EXPECT_FALSE(store->recordUsed(2));
  EXPECT_FALSE(store->recordUsed(99));  // outside every block, recorded all the same
  EXPECT_TRUE(store->isUsed("card", 2));
  EXPECT_TRUE(store->isUsed("card", 99));
  EXPECT_FALSE(store->recordUsed(7));  // already recorded: the row stays
  EXPECT_EQ(engine.scalar("SELECT COUNT(*) FROM used_numbers"), 3);
}

TEST_F(NumberBlocksTest, ValueOfReadsTheLast61Years) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // With 26 as the current year, 66 to 99 and 00 to 26 are read, which is 34 + 27 = 61 years; 65
  // and 50 fall outside. Case and outer spaces do not matter.
  std::vector<Case> cases = {
      {"  abc/26/00042 ", 42}, {"ABC/66/7", 7},       {"ABC/00/3", 3},    {"ABC/65/7", std::nullopt},
      {"ABC/50/1", std::nullopt}, {"ABC/26/", std::nullopt}, {"ABC/26/12A", std::nullopt}, {"XYZ/26/5", std::nullopt},
      {"", std::nullopt},      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(store->valueOf(c.text), c.value) << c.text;
}

TEST_F(NumberBlocksTest, HeadroomAndOverlaps) {
  EXPECT_EQ(store->headroom("receipt"), (BlockHeadroom{0, 0}));
  store->addBlock("receipt", 1, 500, "hub");
  engine.db->exec("UPDATE number_blocks SET next_value = 401");
  // 401 to 500 are left, both ends counted, so 100 of 500.
  EXPECT_EQ(store->headroom("receipt"), (BlockHeadroom{100, 500}));

  store->addBlock("receipt", 501, 1000, "hub");  // touching, not overlapping
  store->addBlock("card", 1, 500, "hub");        // another series
  store->addBlock("ticket", 7, 7, "hub");        // one number
  // Caught by hand because the message is checked as well as the type. Block ends are inclusive,
  // so sharing the single number 500 is an overlap.
  try {
    store->addBlock("receipt", 500, 600, "hub");
    FAIL();
  } catch (const StateError& e) {
    EXPECT_EQ(std::string(e.what()), "block 500-600 overlaps 1-500 in receipt");
  }
  try {
    store->addBlock("receipt", 10, 9, "hub");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(std::string(e.what()), "block end before start");
  }
  // Two receipt blocks, one card and one ticket: the refused calls added no row.
  EXPECT_EQ(engine.scalar("SELECT COUNT(*) FROM number_blocks"), 4);
}

TEST_F(NumberBlocksTest, SubAllocateCarvesFromOneBlock) {
  store->addBlock("receipt", 1, 500, "cloud");
  store->addBlock("receipt", 501, 5500, "cloud");
  engine.db->exec("UPDATE number_blocks SET next_value = 101 WHERE block_start = 1");
  // The first block has only 101 to 500 left, 400 numbers, so the whole run of 500 comes from the
  // second.
  auto block = store->subAllocate("receipt", 500, "hub:HUB-1", "STATION-1");
  EXPECT_EQ(block, (IssuedBlock{"receipt", 501, 1000, "hub:HUB-1"}));
  EXPECT_EQ(nextValue(501, "receipt"), 1001);
  EXPECT_EQ(engine.scalar("SELECT COUNT(*) FROM number_sub_blocks WHERE block_start = 501 AND block_end = 1000 "
                          "AND issued_to = 'STATION-1'"),
            1);
  // The blocks have 400 and 4500 numbers left, both short of 5000, so nothing is given and no row
  // is added.
  EXPECT_EQ(store->subAllocate("receipt", 5000, "hub:HUB-1", "STATION-1"), std::nullopt);
  EXPECT_EQ(engine.scalar("SELECT COUNT(*) FROM number_sub_blocks"), 1);
}

TEST_F(NumberBlocksTest, SubAllocateNeverHandsOutAUsedNumber) {
  store->addBlock("card", 1, 1000, "cloud");
  for (int v : {1, 2, 60}) used(v);
  // The run starts after the used numbers at its head and ends before 60.
  EXPECT_EQ(store->subAllocate("card", 100, "hub:HUB-1", "STATION-1"), (IssuedBlock{"card", 3, 59, "hub:HUB-1"}));
  EXPECT_EQ(nextValue(1), 60);
  // The hub's own next number then passes the used 60.
  EXPECT_EQ(store->reserve("card").number, "ABC/26/00061");
  // reserve took 61, so the run starts at 62, and 100 numbers end at 161.
  EXPECT_EQ(store->subAllocate("card", 100, "hub:HUB-1", "STATION-2"), (IssuedBlock{"card", 62, 161, "hub:HUB-1"}));
}

}  // namespace
}  // namespace morvanta
