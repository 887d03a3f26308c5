#include "host/background_reads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace morvanta
