// SQLite's memory comes from the engine's own heap once a database has been
// opened: locked, wiped when freed, and sound under every size SQLite asks for.
#include "db/secure_heap.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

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
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
      continue;
    }
    if (inside && line.rfind("Locked:", 0) == 0) return std::stol(line.substr(7));
  }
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
  EXPECT_GE(lockedKbAround(large), 300'000 / 1024);
  sqlite3_free(small);
  sqlite3_free(large);
}

TEST_F(SecureHeapTest, AFreedBlockIsWipedBeforeItIsHandedOutAgain) {
  for (int n : {8, 200, 4096 + 200, 65536}) {
    SCOPED_TRACE(n);
    auto* first = static_cast<unsigned char*>(sqlite3_malloc(n));
    ASSERT_NE(first, nullptr);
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
    fill(grown, to, static_cast<unsigned char>(i + 1));
    EXPECT_EQ(sqlite3_realloc(grown, from), grown);  // shrinking keeps the block
    EXPECT_TRUE(holds(grown, from, static_cast<unsigned char>(i + 1)));
    sqlite3_free(grown);
  }
}

TEST_F(SecureHeapTest, ThreadsShareTheHeapWithoutMixingTheirBlocks) {
  const std::size_t before = secureHeapFigures().blocksInUse;
  auto churn = [](unsigned seed, bool* ok) {
    std::mt19937 random(seed);
    std::vector<std::pair<unsigned char*, int>> held;
    for (int round = 0; round < 20'000; ++round) {
      if (held.size() < 64 && random() % 3 != 0) {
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
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(churn, 0x31 + t, &ok[t]);
  for (auto& t : threads) t.join();
  for (bool each : ok) EXPECT_TRUE(each);
  EXPECT_EQ(secureHeapFigures().blocksInUse, before);
}

TEST_F(SecureHeapTest, ADatabaseWorksOnTheHeapAndGivesItBack) {
  db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT, blob BLOB)");
  db->exec("BEGIN");
  for (int i = 0; i < 2000; ++i) {
    Statement s = db->prepare("INSERT INTO t (body, blob) VALUES (?, zeroblob(?))");
    s.bindAll(std::string(static_cast<std::size_t>(i % 300), 'x'), i % 7 == 0 ? 200'000 : 10);
    s.run();
  }
  db->exec("COMMIT");
  Statement count = db->prepareOnce("SELECT count(*), sum(length(body)), sum(length(blob)) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.int64(0), 2000);
  EXPECT_EQ(count.int64(1), 289'000);
  count.run();
  const std::size_t open = secureHeapFigures().blocksInUse;
  db.reset();
  EXPECT_LT(secureHeapFigures().blocksInUse, open);
}

}  // namespace
}  // namespace morvanta
