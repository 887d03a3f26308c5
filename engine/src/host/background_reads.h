#pragma once

// Reads too long for one turn of the window's loop, run on a read-only
// connection of their own on a worker thread. The worker takes one read at a
// time, in the order asked; each answer, or what the read raised, comes back
// on the engine's executor. Writes, projections and sync stay on the engine's
// connection: the reader sees the file as its last commit left it.
//
// The worker may also take over the engine's checkpoints: copying the
// write-ahead journal back into the file ends with a wait for the disk that
// held the engine's thread, and so the window, for a tenth of a second.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/task.h"
#include "db/engine_database.h"

namespace morvanta {

class BackgroundReads {
 public:
  // Opens the connection here, with the same key as the engine's, and starts
  // the worker. The file must already be open and upgraded by the engine.
  BackgroundReads(const std::filesystem::path& file, std::span<const std::uint8_t> key,
                  boost::asio::any_io_executor engine);
  // Waits for the read in hand; reads still queued fail with "The local
  // database closed before the read finished."
  ~BackgroundReads();
  BackgroundReads(const BackgroundReads&) = delete;
  BackgroundReads& operator=(const BackgroundReads&) = delete;

  // Runs the read on the worker's connection; resumes on the engine's
  // executor with its answer, or raises what it raised there.
  template <class T>
  Task<T> read(std::function<T(EngineDatabase&)> read) {
    std::optional<T> answer = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                                   void(std::exception_ptr, std::optional<T>)>(
        [this](auto handler, std::function<T(EngineDatabase&)> job) {
          auto home = boost::asio::prefer(boost::asio::get_associated_executor(handler, engine_),
                                          boost::asio::execution::outstanding_work.tracked);
          submit(std::make_unique<Job<T, decltype(handler), decltype(home)>>(std::move(job), std::move(handler),
                                                                              std::move(home)));
        },
        boost::asio::use_awaitable, std::move(read));
    co_return std::move(*answer);
  }

  // From now on the engine's connection asks this worker to copy its journal
  // back into the file, between reads, once the journal holds as many pages
  // as SQLite's own automatic checkpoint waits for, instead of doing it at
  // the commit that passed them. The engine's connection is given back its
  // automatic checkpoints when this reader closes, and must outlive it.
  void takeCheckpointsOf(EngineDatabase& engine);

  // The checkpoints this worker has run.
  std::size_t checkpointsRun() const { return checkpointsRun_.load(); }

  // True once the reader has begun to close: reads asked from then on fail.
  bool closing() {
    std::lock_guard lock(mutex_);
    return closing_;
  }

  // Reads asked of any reader whose answer has not yet been handed back:
  // what a test waits on before it looks at a screen's rows.
  static std::size_t unanswered() { return unanswered_.load(); }

 private:
  struct Work {
    virtual ~Work() = default;
    // On the worker; a null connection means the reader is closing.
    virtual void run(EngineDatabase* db) = 0;
  };
  template <class T, class Handler, class Home>
  struct Job : Work {
    Job(std::function<T(EngineDatabase&)> j, Handler h, Home e)
        : job(std::move(j)), handler(std::move(h)), home(std::move(e)) {}
    void run(EngineDatabase* db) override {
      std::exception_ptr failure;
      std::optional<T> answer;
      if (db == nullptr) {
        failure = closedFailure();
      } else {
        try {
          answer.emplace(job(*db));
        } catch (...) {
          failure = std::current_exception();
        }
      }
      job = nullptr;
      auto target = home;
      boost::asio::post(target, [handler = std::move(handler), failure, answer = std::move(answer),
                                 counted = Counted{}]() mutable {
        std::move(handler)(failure, std::move(answer));
      });
    }
    std::function<T(EngineDatabase&)> job;
    Handler handler;
    Home home;
  };

  // One unanswered read, counted off when its answer has been handed back
  // (or dropped unrun with the executor's queue).
  struct Counted {
    Counted() = default;
    Counted(Counted&& other) noexcept : held(std::exchange(other.held, false)) {}
    Counted& operator=(Counted&&) = delete;
    ~Counted() {
      if (held) --unanswered_;
    }
    bool held = true;
  };

  static std::exception_ptr closedFailure();
  void submit(std::unique_ptr<Work> work);
  void serve();
  void askCheckpoint();
  void checkpoint();

  boost::asio::any_io_executor engine_;
  std::unique_ptr<EngineDatabase> db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Work>> queue_;
  bool closing_ = false;
  bool checkpointAsked_ = false;
  EngineDatabase* checkpointsOf_ = nullptr;  // the engine's connection, used on the engine's thread only
  std::atomic<std::size_t> checkpointsRun_{0};
  std::thread worker_;
  static inline std::atomic<std::size_t> unanswered_{0};
};

}  // namespace morvanta
