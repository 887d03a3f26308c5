#pragma once

// A screen's read too long for one turn of the window's loop: it runs on the
// engine's background connection, off the window's thread, and the window
// goes on answering while it does. Its answer is shown on the window's
// thread, only while the screen still exists; a read or a show that raises
// puts the screen's failure state over it, as a failed reload does.
// Where the engine has no background connection the read runs on the
// engine's own, in a turn of the loop.

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/task.h"
#include "db/engine_database.h"
#include "host/engine_host.h"
#include "widgets/guarded_call.h"
#include "widgets/guarded_reload.h"

namespace morvanta {

namespace background_detail {

// Reads asked for, counted from the moment they are asked (a task starts on
// a later turn) until their answer has been handed back.
inline std::atomic<std::size_t> readsAsked{0};
struct Asked {
  Asked() { ++readsAsked; }
  Asked(Asked&& other) noexcept : held(std::exchange(other.held, false)) {}
  Asked& operator=(Asked&&) = delete;
  ~Asked() {
    if (held) --readsAsked;
  }
  bool held = true;
};

// The task, counted as asked while it lasts.
template <class T>
Task<T> whileAsked(Task<T> task, Asked) {
  co_return co_await std::move(task);
}

template <class T>
Task<T> readOn(EngineHost& host, std::function<T(EngineDatabase&)> read, Asked) {
  const EngineServices& open = host.services();
  if (!open.database) throw StateError("The local database is not open.");
  if (open.reads) co_return co_await open.reads->read(std::move(read));
  co_return read(*open.database);
}

}  // namespace background_detail

// Reads asked of the background connection (or of the engine's, where it has
// none) whose answers have not yet been handed back: what a test waits on
// before it looks at a screen.
inline std::size_t backgroundReadsUnderWay() { return background_detail::readsAsked.load(); }

// The read on the background connection under the guard of guardedCall:
// for a screen whose failures are not the failure state.
template <class T>
void guardedRead(EngineHost& host, QWidget* owner, std::function<T(EngineDatabase&)> read, Guarded<T> handlers) {
  guardedCall(host.executor(), owner, background_detail::readOn<T>(host, std::move(read), background_detail::Asked{}),
              std::move(handlers));
}

// `always` runs whatever happened, as the screen's busy state ends.
template <class T>
void readInBackground(EngineHost& host, QWidget* screen, std::function<T(EngineDatabase&)> read,
                      std::function<void(T)> show, std::function<void()> always = {}) {
  if (QWidget* failure = readFailureOf(screen)) failure->hide();
  QPointer<QWidget> alive(screen);
  Guarded<T> h;
  h.done = [alive, show = std::move(show)](T answer) {
    if (alive) guardedReload(alive, [&] { show(std::move(answer)); });
  };
  h.refused = [alive](const Refused& r) {
    if (alive) showReadFailure(alive, r.what());
  };
  h.failed = [alive](const QString& text) {
    if (alive) showReadFailure(alive, text.toStdString());
  };
  h.always = std::move(always);
  guardedRead(host, screen, std::move(read), std::move(h));
}

}  // namespace morvanta
