#pragma once

// The one way a screen calls into the engine. A refusal (the user can fix
// it) becomes field errors and an error line; any other failure becomes a
// message; nothing a handler or the engine throws escapes into a Qt slot;
// and the `always` handler runs whatever happened, so busy states end.

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "engine_link/engine_loop.h"
#include "widgets/guarded_reload.h"
#include "core/errors.h"
#include "core/task.h"

namespace morvanta::inline ui {

class ErrorLine;

// Where a form shows a refusal: the sentence on its error line, each field's
// message beside the field of that name.
class FormErrors {
 public:
  using FieldSetter = std::function<void(const std::optional<QString>&)>;
  explicit FormErrors(ErrorLine* line = nullptr) : line_(line) {}
  void setLine(ErrorLine* line) { line_ = line; }
  void bind(const std::string& field, FieldSetter setter) { fields_[field] = std::move(setter); }
  void show(const Refused& refused);
  // Shows a sentence on the line alone, clearing the fields.
  void showSentence(const QString& sentence);
  void clear();

 private:
  ErrorLine* line_;
  std::map<std::string, FieldSetter> fields_;
};

template <class T>
struct Guarded {
  std::function<void(T)> done;
  // Default: the form's errors when one is given, else the failure message.
  std::function<void(const Refused&)> refused;
  // Default: a snackbar over the owner's window.
  std::function<void(const QString&)> failed;
  std::function<void()> always;
  FormErrors* form = nullptr;
};
template <>
struct Guarded<void> {
  std::function<void()> done;
  std::function<void(const Refused&)> refused;
  std::function<void(const QString&)> failed;
  std::function<void()> always;
  FormErrors* form = nullptr;
};

namespace guarded_detail {

// Runs a handler; what it throws becomes the text returned.
std::optional<std::string> attempt(const std::function<void()>& handler);
// A guarded read that failed while a screen reloads fails that reload too,
// though the read's own handler took the failure.
void noteFailedRead(const std::string& text);
void showFailure(QWidget* owner, const std::function<void(const QString&)>& failed, const std::string& text);
void showRefusal(QWidget* owner, FormErrors* form, const std::function<void(const Refused&)>& refused,
                 const std::function<void(const QString&)>& failed, const Refused& refusal);

template <class T, class H, class V>
void deliver(QWidget* owner, const H& h, V* value, const std::optional<Refused>& refusal,
             const std::optional<std::string>& failure, bool ran) {
  (void)value;
  std::optional<std::string> broke = failure;
  if (refusal) {
    broke = attempt([&] { showRefusal(owner, h.form, h.refused, h.failed, *refusal); });
  } else if (!failure && ran) {
    if constexpr (std::is_void_v<T>) {
      if (h.done) broke = attempt([&] { h.done(); });
    } else {
      if (h.done) broke = attempt([&] { h.done(std::move(**value)); });
    }
  }
  if (broke) attempt([&] { showFailure(owner, h.failed, *broke); });
  if (h.always) {
    if (std::optional<std::string> late = attempt(h.always)) attempt([&] { showFailure(owner, h.failed, *late); });
  }
}

}  // namespace guarded_detail

namespace guarded_detail {

// The task under the guard, then its handlers: it takes every failure, the
// handlers' own included, so nothing is left for the spawn to report.
template <class T>
Task<void> guardedBody(Task<T> t, QPointer<QWidget> alive, Guarded<T> h) {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::optional<Refused> refusal;
  std::optional<std::string> failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(t);
      value.emplace(true);
    } else {
      value.emplace(co_await std::move(t));
    }
  } catch (const Refused& r) {
    refusal.emplace(r);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (!alive) co_return;
  deliver<T>(alive.data(), h, &value, refusal, failure, value.has_value());
}

}  // namespace guarded_detail

// Runs the task on the engine; the handlers run on the UI thread, and only
// while the owner still exists (a screen that is gone shows nothing).
template <class T>
void guardedCall(EngineLoop& loop, QWidget* owner, Task<T> task, Guarded<T> handlers) {
  loop.spawn(guarded_detail::guardedBody(std::move(task), QPointer<QWidget>(owner), std::move(handlers)));
}
// The same on the engine's executor, for a caller that holds the host rather
// than the loop.
template <class T>
void guardedCall(const boost::asio::any_io_executor& engine, QWidget* owner, Task<T> task, Guarded<T> handlers) {
  boost::asio::co_spawn(engine,
                        guarded_detail::guardedBody(std::move(task), QPointer<QWidget>(owner), std::move(handlers)),
                        boost::asio::detached);
}

// As guardedCall, for a task still to be made: a start that throws is a
// failure like any other, and the start (a coroutine lambda reads its
// captures as it runs) lives until the task has ended.
template <class T>
void guardedStart(EngineLoop& loop, QWidget* owner, std::function<Task<T>()> start, Guarded<T> handlers);

// A synchronous engine read or write under the same guard; none when it
// failed (the failure already shown).
// A call that returns nothing gives true when it ran.
template <class F>
auto guardedNow(QWidget* owner, F call, std::function<void(const QString&)> failed = {}, FormErrors* form = nullptr)
    -> std::optional<std::conditional_t<std::is_void_v<decltype(call())>, bool, decltype(call())>> {
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      return true;
    } else {
      return call();
    }
  } catch (const Refused& r) {
    guarded_detail::noteFailedRead(r.what());
    guarded_detail::attempt([&] { guarded_detail::showRefusal(owner, form, {}, failed, r); });
  } catch (...) {
    const std::string text = failureText(std::current_exception());
    guarded_detail::noteFailedRead(text);
    guarded_detail::attempt([&] { guarded_detail::showFailure(owner, failed, text); });
  }
  return std::nullopt;
}

template <class T>
void guardedStart(EngineLoop& loop, QWidget* owner, std::function<Task<T>()> start, Guarded<T> handlers) {
  auto kept = std::make_shared<std::function<Task<T>()>>(std::move(start));
  handlers.always = [kept, always = std::move(handlers.always)] {
    if (always) always();
  };
  std::optional<Task<T>> task = guardedNow(owner, [&] { return (*kept)(); }, handlers.failed);
  if (!task) {
    guarded_detail::attempt(handlers.always);
    return;
  }
  guardedCall(loop, owner, std::move(*task), std::move(handlers));
}

// A slot for connect that runs the handler under the same guard: what it
// raises shows over the owner (a refusal on the form's line when one is
// given) and is logged, and never leaves the slot. The handler takes the
// signal's arguments when it asks for them.
template <class Handler>
struct GuardedSlot {
  QPointer<QWidget> owner;
  Handler handler;
  FormErrors* form;
  // Callable with exactly the arguments the handler takes, so that connect,
  // probing how many of the signal's arguments the slot wants, finds them.
  template <class... Args>
    requires std::is_invocable_v<const Handler&, const Args&...>
  void operator()(const Args&... args) const {
    guardedNow(owner.data(), [&] { handler(args...); }, {}, form);
  }
};

template <class Handler>
GuardedSlot<Handler> guardedSlot(QWidget* owner, Handler handler, FormErrors* form = nullptr) {
  return GuardedSlot<Handler>{QPointer<QWidget>(owner), std::move(handler), form};
}

// Reads on the next turn, so the dialog opens first, and applies the answer
// only while the dialog is still there; a read that fails is shown and
// applies nothing.
template <class D, class Read, class Apply>
void loadSoon(D* dialog, Read read, Apply apply) {
  QPointer<D> self(dialog);
  QTimer::singleShot(0, dialog, [self, read = std::move(read), apply = std::move(apply)] {
    auto answer = guardedNow(self.data(), read);
    if (self && answer) apply(*self, std::move(*answer));
  });
}

}  // namespace morvanta::ui
