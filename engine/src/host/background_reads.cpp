#include "host/background_reads.h"

#include <sqlite3.h>

#include "core/errors.h"

namespace morvanta {

BackgroundReads::BackgroundReads(const std::filesystem::path& file, std::span<const std::uint8_t> key,
                                 boost::asio::any_io_executor engine)
    : engine_(std::move(engine)), db_(EngineDatabase::openReader(file, key)) {
  worker_ = std::thread([this] { serve(); });
}

namespace {

// SQLite's own automatic checkpoint starts at this many journal pages.
constexpr int kCheckpointPages = 1000;

}  // namespace

BackgroundReads::~BackgroundReads() {
  if (checkpointsOf_ != nullptr) sqlite3_wal_autocheckpoint(checkpointsOf_->handle(), kCheckpointPages);
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::exception_ptr BackgroundReads::closedFailure() {
  return std::make_exception_ptr(StateError("The local database closed before the read finished."));
}

void BackgroundReads::submit(std::unique_ptr<Work> work) {
  ++unanswered_;
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    if (closing_) {
      refused = true;
    } else {
      queue_.push_back(std::move(work));
    }
  }
  if (refused) {
    work->run(nullptr);
    return;
  }
  wake_.notify_one();
}

void BackgroundReads::takeCheckpointsOf(EngineDatabase& engine) {
  checkpointsOf_ = &engine;
  // Called on the engine's thread at each commit, with the journal's size.
  sqlite3_wal_hook(
      engine.handle(),
      [](void* self, sqlite3*, const char*, int pages) {
        if (pages >= kCheckpointPages) static_cast<BackgroundReads*>(self)->askCheckpoint();
        return SQLITE_OK;
      },
      this);
}

void BackgroundReads::askCheckpoint() {
  {
    std::lock_guard lock(mutex_);
    if (checkpointAsked_ || closing_) return;
    checkpointAsked_ = true;
  }
  wake_.notify_one();
}

void BackgroundReads::checkpoint() {
  // Passive: as far as the readers let it, never waiting for the engine,
  // which goes on committing meanwhile. Whatever it leaves, the next ask takes.
  sqlite3_wal_checkpoint_v2(db_->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  ++checkpointsRun_;
}

void BackgroundReads::serve() {
  for (;;) {
    std::unique_ptr<Work> work;
    bool checkpointNow = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty() || checkpointAsked_; });
      if (closing_) break;
      checkpointNow = std::exchange(checkpointAsked_, false);
      if (!checkpointNow) {
        work = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    if (checkpointNow) {
      checkpoint();
    } else {
      work->run(db_.get());
    }
  }
  std::deque<std::unique_ptr<Work>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
  }
  for (std::unique_ptr<Work>& work : left) work->run(nullptr);
  // The connection closes on the thread that used it last.
  db_.reset();
}

}  // namespace morvanta
