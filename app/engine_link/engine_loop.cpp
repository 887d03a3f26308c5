#include "engine_link/engine_loop.h"

#include <QtGlobal>

#include <chrono>

namespace morvanta {

std::string failureText(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "An unexpected error stopped the operation.";
}

EngineLoop::EngineLoop(QObject* parent) : QObject(parent), work_(boost::asio::make_work_guard(io_)) {
  // Often enough that network answers and posted results are taken up at
  // once as far as a person can tell, seldom enough to leave the CPU idle.
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, &EngineLoop::pollOnce);
  timer_.start();
}

EngineLoop::~EngineLoop() {
  timer_.stop();
  work_.reset();
}

void EngineLoop::pollOnce() {
  // A slice of what is ready, not all of it: an operation that gives the
  // loop back between steps (a long import check) would otherwise run to
  // its end inside one slice, with the window frozen meanwhile.
  const auto end = std::chrono::steady_clock::now() + kSlice;
  while (io_.poll_one() > 0 && std::chrono::steady_clock::now() < end) {
  }
  if (io_.stopped()) io_.restart();
}

void EngineLoop::spawn(Task<void> task, std::function<void()> done, std::function<void(const std::string&)> failed) {
  auto body = [](Task<void> t, std::function<void()> onDone) -> Task<void> {
    co_await std::move(t);
    if (onDone) onDone();
  };
  boost::asio::co_spawn(io_, body(std::move(task), std::move(done)),
                        [failed = std::move(failed)](std::exception_ptr e) { report(e, failed); });
}

void EngineLoop::report(std::exception_ptr failure, const std::function<void(const std::string&)>& failed) {
  if (!failure) return;
  const std::string text = failureText(failure);
  if (failed) {
    failed(text);
  } else {
    qWarning("morvanta: %s", text.c_str());
  }
}

}  // namespace morvanta
