#pragma once

// The engine's io_context, driven from the Qt event loop: a timer runs short
// poll() slices on the UI thread, so every engine object lives on that thread
// and no slice blocks the UI.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/task.h"

namespace morvanta {

// The sentence for a failure that reached the UI: the error's own text, or a
// fixed one for something that is not a std::exception.
std::string failureText(std::exception_ptr failure);

class EngineLoop : public QObject {
  Q_OBJECT
 public:
  explicit EngineLoop(QObject* parent = nullptr);
  ~EngineLoop() override;

  boost::asio::io_context& context() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs what is ready now, for at most one slice; the timer calls it,
  // tests may too. A handler started inside the slice runs to its end, so the
  // window waits for the slice and the last handler together: the slice is
  // kept short, under a turn of the engine's longest work (a turn of storing
  // a pulled page is sized at about 8 ms).
  void pollOnce();
  static constexpr std::chrono::milliseconds kSlice{4};

  // Starts a task on the engine; the result or the failure comes back on the
  // UI thread. A failure without its own handler is logged, never thrown
  // into a Qt slot.
  template <class T>
  void spawn(Task<T> task, std::function<void(T)> done = {},
             std::function<void(const std::string&)> failed = {}) {
    auto body = [](Task<T> t, std::function<void(T)> onDone) -> Task<void> {
      T value = co_await std::move(t);
      if (onDone) onDone(std::move(value));
    };
    boost::asio::co_spawn(io_, body(std::move(task), std::move(done)),
                          [failed = std::move(failed)](std::exception_ptr e) { report(e, failed); });
  }
  void spawn(Task<void> task, std::function<void()> done = {}, std::function<void(const std::string&)> failed = {});

 private:
  static void report(std::exception_ptr failure, const std::function<void(const std::string&)>& failed);

  boost::asio::io_context io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  QTimer timer_;
};

}  // namespace morvanta
