// SQLite's memory comes from the engine's own heap once a database has been
// opened: locked, wiped when freed, and sound under every size SQLite asks for.
#include "db/secure_heap.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "db/database.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

// Opening the database comes before each test body, so the direct sqlite3_malloc calls there
// already reach the engine's heap. The open database holds blocks of its own, so the tests compare
// figures with a reading taken earlier, not with fixed numbers.
struct SecureHeapTest : ::testing::Test {
  test::TempDir dir;
  std::unique_ptr<Database> db = Database::open(dir / "heap.db", std::vector<std::uint8_t>(32, 0x42));
};

// The "Locked:" figure, in kB, of the mapping that holds p.
long lockedKbAround(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    // A mapping starts with a line such as "7f00-7f10 rw-p", two hex numbers around a dash. Field
    // lines fail here: "Locked:" has no hex digit at its start, and "Anonymous:" reads as a, then
    // n, then no number.
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      // The end address is exclusive: it belongs to the next mapping, if there is one.
      inside = from <= at && at < to;
      continue;
    }
    // Seven is the length of "Locked:"; stol skips the blanks after it and stops before "kB".
    if (inside && line.rfind("Locked:", 0) == 0) return std::stol(line.substr(7));
  }
  // No mapping holds the address, or it has no such field; -1 fails both checks made by the
  // caller.
  return -1;
}

TEST_F(SecureHeapTest, SqliteTakesItsMemoryFromTheLockedHeap) {
  ASSERT_TRUE(secureHeapFigures().installed);
  Statement s = db->prepareOnce("PRAGMA cipher_memory_security");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.int64(0), 1);

  rlimit limit{};
  getrlimit(RLIMIT_MEMLOCK, &limit);
  if (geteuid() != 0 && limit.rlim_cur < (8u << 20)) GTEST_SKIP() << "this account may lock too little memory";
  void* small = sqlite3_malloc(200);
  void* large = sqlite3_malloc(300'000);
  std::memset(large, 1, 300'000);  // pages are locked as they are touched
  EXPECT_GT(lockedKbAround(small), 0);
  // Integer division gives 292 kB, so the locked part must cover the large block to within its
  // last partial kilobyte.
  EXPECT_GE(lockedKbAround(large), 300'000 / 1024);
  sqlite3_free(small);
  sqlite3_free(large);
}

TEST_F(SecureHeapTest, AFreedBlockIsWipedBeforeItIsHandedOutAgain) {
  for (int n : {8, 200, 4096 + 200, 65536}) {
    SCOPED_TRACE(n);
    auto* first = static_cast<unsigned char*>(sqlite3_malloc(n));
    ASSERT_NE(first, nullptr);
    // The block may be larger than asked for. Filling all of it means that a wipe of only the
    // requested n bytes would leave 0xA5 in the tail and fail below.
    const int usable = sqlite3_msize(first);
    std::memset(first, 0xA5, static_cast<std::size_t>(usable));
    sqlite3_free(first);
    auto* again = static_cast<unsigned char*>(sqlite3_malloc(n));
    ASSERT_EQ(again, first);  // the newest freed block of its size comes back first
    EXPECT_EQ(std::vector<unsigned char>(again, again + usable), std::vector<unsigned char>(usable, 0));
    sqlite3_free(again);
  }
}

TEST_F(SecureHeapTest, EverySizeHoldsWhatItWasGivenThroughGrowthAndShrinking) {
  // Seven is odd, so the bytes repeat only every 256 positions, and content moved by a few bytes
  // does not pass for the original.
  auto fill = [](void* p, int n, unsigned char seed) {
    for (int i = 0; i < n; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(seed + i * 7);
  };
  auto holds = [](const void* p, int n, unsigned char seed) {
    for (int i = 0; i < n; ++i)
      if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    return true;
  };
  // Across the fine steps, the doublings, the largest small block and mapped blocks.
  const std::vector<int> sizes = {1, 16, 17, 255, 256, 257, 1000, 4296, 65536, 65537, 1 << 20, 5 << 20};
  // Each size is paired with the next, so the twelve sizes give eleven growths, among them 256 to
  // 257 and 65536 to 65537, where one more byte is asked for.
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    const int from = sizes[i];
    const int to = sizes[i + 1];
    SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
    void* p = sqlite3_malloc(from);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(sqlite3_msize(p), static_cast<sqlite3_uint64>(from));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
    fill(p, from, static_cast<unsigned char>(i));
    void* grown = sqlite3_realloc(p, to);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(holds(grown, from, static_cast<unsigned char>(i)));
    // A new seed over the full new size proves the added bytes writable, and keeps the check after
    // shrinking from being met by the old pattern.
    fill(grown, to, static_cast<unsigned char>(i + 1));
    EXPECT_EQ(sqlite3_realloc(grown, from), grown);  // shrinking keeps the block
    EXPECT_TRUE(holds(grown, from, static_cast<unsigned char>(i + 1)));
    sqlite3_free(grown);
  }
}

TEST_F(SecureHeapTest, ThreadsShareTheHeapWithoutMixingTheirBlocks) {
  const std::size_t before = secureHeapFigures().blocksInUse;
  // The seed also serves as the fill byte. The four threads use 0x31 to 0x34, so a byte written by
  // another thread is told apart from the block's own.
  auto churn = [](unsigned seed, bool* ok) {
    std::mt19937 random(seed);
    std::vector<std::pair<unsigned char*, int>> held;
    for (int round = 0; round < 20'000; ++round) {
      // With fewer than 64 blocks held, two rounds in three allocate; at 64 the round must free
      // one, which bounds the memory in use while blocks of all ages are released.
      if (held.size() < 64 && random() % 3 != 0) {
        // About one size in ten is drawn from up to 100,000 bytes, the rest from up to 2,000, so
        // small blocks and ones above 64 KiB are mixed.
        const int n = 1 + static_cast<int>(random() % (random() % 10 == 0 ? 100'000 : 2'000));
        auto* p = static_cast<unsigned char*>(sqlite3_malloc(n));
        std::memset(p, static_cast<int>(seed), static_cast<std::size_t>(n));
        held.emplace_back(p, n);
      } else if (!held.empty()) {
        const std::size_t at = random() % held.size();
        auto [p, n] = held[at];
        for (int i = 0; i < n; ++i) *ok = *ok && p[i] == static_cast<unsigned char>(seed);
        sqlite3_free(p);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    for (auto [p, n] : held) sqlite3_free(p);
  };
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  // Each thread writes its own element of ok, and the results are read only after the joins, so
  // the flags need no lock.
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(churn, 0x31 + t, &ok[t]);
  for (auto& t : threads) t.join();
  for (bool each : ok) EXPECT_TRUE(each);
  EXPECT_EQ(secureHeapFigures().blocksInUse, before);
}

// Near a megabyte of blocks of one size fills a region: these take a dozen.
std::vector<void*> blocksOverRegions(int count) {
  std::vector<void*> blocks;
  for (int i = 0; i < count; ++i) {
    blocks.push_back(sqlite3_malloc(60'000));
    // Block i is filled with byte i. Counts stay at 200 or below, so no two blocks of one call
    // share a value.
    std::memset(blocks.back(), i, 60'000);
  }
  return blocks;
}

TEST_F(SecureHeapTest, ATrimGivesBackTheRegionsWhoseBlocksAreAllFreeAndNoOther) {
  // Regions already empty are given back first; otherwise the new blocks could fill those, and the
  // count would not rise by the ten expected.
  trimSecureHeap();
  const std::size_t before = secureHeapFigures().regions;
  std::vector<void*> blocks = blocksOverRegions(200);
  const std::size_t filled = secureHeapFigures().regions;
  ASSERT_GE(filled, before + 10);

  // While the heap is busy, freed blocks keep their regions, to be handed out again.
  void* kept = blocks[100];
  for (void* p : blocks) {
    if (p != kept) sqlite3_free(p);
  }
  EXPECT_EQ(secureHeapFigures().regions, filled);
  // One fewer than before, since kept still holds its place: the 199 freed blocks must serve all
  // of these without a new region.
  std::vector<void*> again = blocksOverRegions(199);
  EXPECT_EQ(secureHeapFigures().regions, filled);
  for (void* p : again) sqlite3_free(p);

  // One block kept holds its region; the region being carved stays too.
  trimSecureHeap();
  EXPECT_LE(secureHeapFigures().regions, before + 2);
  EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(kept), static_cast<unsigned char*>(kept) + 60'000),
            std::vector<unsigned char>(60'000, 100));
  // The blocks left on the free lists are sound: each is handed out once.
  blocks = blocksOverRegions(200);
  std::vector<void*> sorted = blocks;
  sorted.push_back(kept);
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    // In address order, each block must end before the next begins. A block handed out twice would
    // appear as two equal addresses and fail, and so would one that overlaps kept.
    EXPECT_LE(static_cast<unsigned char*>(sorted[i]) + 60'000, sorted[i + 1]);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // The last byte is tested after all the blocks were filled, so a later block written over the
    // end of an earlier one is noticed.
    EXPECT_EQ(static_cast<unsigned char*>(blocks[i])[59'999], static_cast<unsigned char>(i)) << i;
  }
  sqlite3_free(kept);
  for (void* p : blocks) sqlite3_free(p);
  trimSecureHeap();
  EXPECT_LE(secureHeapFigures().regions, before + 1);
}

TEST_F(SecureHeapTest, BlocksOfEveryClassKeepTheirBytesWhateverOrderTheyAreFreedIn) {
  // One size of every class, from 16 bytes to 64 KiB, three blocks of each.
  std::vector<int> sizes;
  // Asking for one byte more than the last usable size lands in the next class: 1 gives a block of
  // 16, then 17 is asked for, until 65536 is passed.
  for (int n = 1; n <= 65536;) {
    void* p = sqlite3_malloc(n);
    const int usable = sqlite3_msize(p);
    sqlite3_free(p);
    // Usable sizes are stored, not requested ones, so later fills reach the last byte of each
    // block and leave no slack to hide an overrun.
    for (int copy = 0; copy < 3; ++copy) sizes.push_back(usable);
    n = usable + 1;
  }
  ASSERT_EQ(sizes.size(), 3u * 80u);

  struct Held {
    unsigned char* p;
    int n;
    unsigned char seed;
  };
  auto fill = [](const Held& h) {
    for (int i = 0; i < h.n; ++i) h.p[i] = static_cast<unsigned char>(h.seed + i * 13);
  };
  auto sound = [](const Held& h) {
    for (int i = 0; i < h.n; ++i)
      if (h.p[i] != static_cast<unsigned char>(h.seed + i * 13)) return false;
    return true;
  };

  const SecureHeapFigures before = secureHeapFigures();
  // A fixed seed repeats the same draws on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (const char* order : {"as allocated", "newest first", "every other", "shuffled"}) {
    SCOPED_TRACE(order);
    std::vector<Held> held;
    unsigned char seed = 0;
    for (int n : sizes) {
      held.push_back({static_cast<unsigned char*>(sqlite3_malloc(n)), n, ++seed});
      fill(held.back());
    }
    // Only these indices are reordered; held stays as allocated. "As allocated" uses them
    // unchanged, and "every other" puts 0, 2, 4 and so on before 1, 3, 5, which frees blocks while
    // their neighbours in the list are still held.
    std::vector<std::size_t> at(held.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
    if (std::string(order) == "newest first") std::reverse(at.begin(), at.end());
    if (std::string(order) == "every other")
      std::stable_partition(at.begin(), at.end(), [](std::size_t i) { return i % 2 == 0; });
    if (std::string(order) == "shuffled") std::shuffle(at.begin(), at.end(), random);

    // Free in that order; every third free, a block of another class is
    // taken, from a free list or freshly carved.
    std::vector<Held> taken;
    for (std::size_t k = 0; k < at.size(); ++k) {
      Held& h = held[at[k]];
      // Checked just before the free, so damage done by any earlier free, wipe or new allocation
      // in this round is caught.
      ASSERT_TRUE(sound(h)) << h.n;
      sqlite3_free(h.p);
      h.p = nullptr;
      // True for k = 2, 5, 8 and so on: 80 of the 240 frees are followed by an allocation, which
      // mixes reuse with release.
      if (k % 3 == 2) {
        const int n = sizes[random() % sizes.size()];
        taken.push_back({static_cast<unsigned char*>(sqlite3_malloc(n)), n, ++seed});
        fill(taken.back());
      }
    }
    // No two blocks handed out share a byte, and each kept what it was given.
    std::sort(taken.begin(), taken.end(), [](const Held& a, const Held& b) { return a.p < b.p; });
    for (std::size_t i = 0; i < taken.size(); ++i) {
      EXPECT_TRUE(sound(taken[i])) << taken[i].n;
      if (i + 1 < taken.size()) {
        EXPECT_LE(taken[i].p + taken[i].n, taken[i + 1].p);
      }
    }
    for (const Held& h : taken) sqlite3_free(h.p);
    // Both held and taken are freed by now, so the count must match exactly; regions may exceed
    // the start by one after the trim.
    EXPECT_EQ(secureHeapFigures().blocksInUse, before.blocksInUse);
    trimSecureHeap();
    EXPECT_LE(secureHeapFigures().regions, before.regions + 1);
  }
}

TEST_F(SecureHeapTest, ADatabaseWorksOnTheHeapAndGivesItBack) {
  db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT, blob BLOB)");
  db->exec("BEGIN");
  for (int i = 0; i < 2000; ++i) {
    Statement s = db->prepare("INSERT INTO t (body, blob) VALUES (?, zeroblob(?))");
    // Bodies run from 0 to 299 characters and start over. Every seventh row has a 200,000 byte
    // blob, too large for a small block, and the others have 10 bytes.
    s.bindAll(std::string(static_cast<std::size_t>(i % 300), 'x'), i % 7 == 0 ? 200'000 : 10);
    s.run();
  }
  db->exec("COMMIT");
  Statement count = db->prepareOnce("SELECT count(*), sum(length(body)), sum(length(blob)) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.int64(0), 2000);
  // Six full runs of 0 to 299 give 6 * 44,850 = 269,100, and the last 200 rows, 0 to 199, add
  // 19,900.
  EXPECT_EQ(count.int64(1), 289'000);
  count.run();
  const std::size_t open = secureHeapFigures().blocksInUse;
  db.reset();
  // Closing the database must lower the count; no exact figure is asked for.
  EXPECT_LT(secureHeapFigures().blocksInUse, open);
}

}  // namespace
}  // namespace morvanta
