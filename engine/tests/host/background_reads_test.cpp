#include "host/background_reads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include <sqlite3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/errors.h"
#include "core/types.h"
#include "db/engine_database.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

const Bytes kReaderKey(32, 0x3C);

std::int64_t settingsCount(Database& db) {
  Statement s = db.prepareOnce("SELECT count(*) FROM settings");
  s.step();
  return s.int64(0);
}

struct ReaderGround {
  test::TempDir dir;
  boost::asio::io_context io;
  std::unique_ptr<EngineDatabase> engine = EngineDatabase::open(dir / "morvanta.db", kReaderKey);
  std::unique_ptr<BackgroundReads> reads =
      std::make_unique<BackgroundReads>(dir / "morvanta.db", kReaderKey, io.get_executor());

  // Runs the read to its answer, or to the failure's text.
  template <class T>
  std::pair<std::optional<T>, std::string> run(std::function<T(EngineDatabase&)> read) {
    std::optional<T> answer;
    std::string failure;
    boost::asio::co_spawn(io, reads->read(std::move(read)), [&](std::exception_ptr e, std::optional<T> value) {
      if (e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          failure = x.what();
        }
      } else {
        answer = std::move(value);
      }
    });
    io.run();
    io.restart();
    return {std::move(answer), failure};
  }
};

TEST(BackgroundReads, AReadRunsOffTheEngineThreadOverWhatTheEngineCommittedAndCannotWrite) {
  ReaderGround r;
  r.engine->putSetting("a", "1", "2026-03-01T08:00:00.000Z");
  const std::thread::id engine = std::this_thread::get_id();
  std::thread::id ranOn;
  const auto [count, failure] = r.run<std::int64_t>([&](EngineDatabase& db) {
    ranOn = std::this_thread::get_id();
    return settingsCount(db);
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(count, settingsCount(*r.engine));
  EXPECT_NE(ranOn, engine);
  EXPECT_EQ(BackgroundReads::unanswered(), 0u);

  // What the read raises comes back to the one who asked; SQLite itself
  // refuses a write on the reader's connection.
  const auto [none, refused] = r.run<int>([](EngineDatabase& db) {
    db.exec("INSERT INTO settings (key, value, updated_at) VALUES ('b', '2', 'x')");
    return 1;
  });
  EXPECT_FALSE(none);
  EXPECT_NE(refused.find("readonly"), std::string::npos) << refused;
  const auto [raised, text] = r.run<int>([](EngineDatabase&) -> int { throw StateError("broken row"); });
  EXPECT_EQ(text, "broken row");
  EXPECT_EQ(settingsCount(*r.engine), 1);
}

TEST(BackgroundReads, TheEngineCommitsWhileAReadIsUnderWayAndTheReadKeepsItsView) {
  ReaderGround r;
  std::promise<void> reading;
  std::promise<void> committed;
  std::future<void> commit = committed.get_future();
  std::thread engineWrites([&, started = reading.get_future()]() mutable {
    started.wait();
    // The write's commit does not wait for the reader's open statement.
    r.engine->putSetting("late", "1", "2026-03-01T08:00:00.000Z");
    committed.set_value();
  });
  const auto [seen, failure] = r.run<std::pair<std::int64_t, std::int64_t>>([&](EngineDatabase& db) {
    return db.transaction([&] {
      const std::int64_t before = settingsCount(db);
      reading.set_value();
      const bool done = commit.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      return std::make_pair(before, done ? settingsCount(db) : std::int64_t{-1});
    });
  });
  engineWrites.join();
  ASSERT_EQ(failure, "");
  EXPECT_EQ(seen->first, 0);
  EXPECT_EQ(seen->second, 0);  // still the snapshot the read began in
  EXPECT_EQ(r.run<std::int64_t>([](EngineDatabase& db) { return settingsCount(db); }).first, 1);
}

TEST(BackgroundReads, ReadsStillQueuedWhenTheReaderClosesFailAndNoneIsLeftUnanswered) {
  ReaderGround r;
  std::promise<void> holding;
  std::vector<std::string> outcomes(3);
  for (int i = 0; i < 3; ++i) {
    boost::asio::co_spawn(
        r.io,
        r.reads->read(std::function<int(EngineDatabase&)>([&, i, reader = r.reads.get()](EngineDatabase&) {
          // The first read is in hand until the reader has begun to close.
          if (i == 0) {
            holding.set_value();
            while (!reader->closing()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          return i;
        })),
        [&outcomes, i](std::exception_ptr e, std::optional<int>) {
          if (!e) {
            outcomes[static_cast<std::size_t>(i)] = "answered";
            return;
          }
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& x) {
            outcomes[static_cast<std::size_t>(i)] = x.what();
          }
        });
  }
  // Let the spawns reach the worker, then close it while the first read is
  // in hand.
  while (BackgroundReads::unanswered() < 3) r.io.poll_one();
  holding.get_future().wait();
  r.reads.reset();
  r.io.run();
  EXPECT_EQ(outcomes[0], "answered");
  EXPECT_EQ(outcomes[1], "The local database closed before the read finished.");
  EXPECT_EQ(outcomes[2], "The local database closed before the read finished.");
  EXPECT_EQ(BackgroundReads::unanswered(), 0u);
}

// The journal's pages, read on the engine's connection: a passive checkpoint
// of nothing, which copies nothing and tells how far the journal goes.
std::pair<int, int> journalPages(EngineDatabase& db) {
  int logged = -1;
  int copied = -1;
  sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
  return {logged, copied};
}

// The engine's commits never copy the journal back themselves: the reader's
// worker does, once it is long enough, and the engine's connection takes it
// up again when the reader closes.
TEST(BackgroundReads, TheWorkerTakesTheEnginesCheckpointsAndGivesThemBackWhenItCloses) {
  ReaderGround r;
  r.reads->takeCheckpointsOf(*r.engine);
  const std::string filler(3000, 'x');
  // A page or so a row, ten rows a commit.
  auto write = [&](int from, int rows) {
    for (int i = from; i < from + rows; i += 10) {
      r.engine->transaction([&] {
        for (int k = i; k < i + 10; ++k) r.engine->putSetting("k" + std::to_string(k), filler, "2026-03-01T08:00:00.000Z");
      });
    }
  };
  write(0, 1400);
  const auto waited = std::chrono::steady_clock::now();
  while (r.reads->checkpointsRun() == 0 && std::chrono::steady_clock::now() - waited < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(r.reads->checkpointsRun(), 1u);
  // The reader's connection, which writes no row, may still checkpoint.
  const auto [checked, refused] = r.run<int>([](EngineDatabase& db) {
    return sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  });
  EXPECT_EQ(checked, SQLITE_OK) << refused;
  const auto [count, failure] = r.run<std::int64_t>([](EngineDatabase& db) { return settingsCount(db); });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(count, settingsCount(*r.engine));

  // Given back: the engine's own commits keep the journal short again.
  r.reads.reset();
  write(2000, 2500);
  const auto [logged, copied] = journalPages(*r.engine);
  EXPECT_LT(logged, 1200);
  EXPECT_EQ(settingsCount(*r.engine), count.value_or(0) + 2500);
}

}  // namespace
}  // namespace morvanta
