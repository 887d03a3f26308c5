#include "host/background_reads.h"

#include "core/errors.h"

namespace morvanta {

BackgroundReads::BackgroundReads(const std::filesystem::path& file, std::span<const std::uint8_t> key,
                                 boost::asio::any_io_executor engine)
    : engine_(std::move(engine)), db_(EngineDatabase::openReader(file, key)) {
  worker_ = std::thread([this] { serve(); });
}

BackgroundReads::~BackgroundReads() {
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

void BackgroundReads::serve() {
  for (;;) {
    std::unique_ptr<Work> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (closing_) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work->run(db_.get());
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
