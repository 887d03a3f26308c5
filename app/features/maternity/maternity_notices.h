#pragma once

// A screen's reload at the host's notices, while it is switched on: however
// many notices one turn of the loop gives, one reload follows. It lives as a
// member of the screen, so a reload still queued dies with the screen.
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>
#include <optional>

#include "features/maternity/engine_maternity_model.h"

namespace morvanta {

class NoticeReload {
 public:
  NoticeReload(EngineMaternityModel& model, QObject* owner, std::function<void()> reload)
      : model_(model), owner_(owner), reload_(std::move(reload)) {}
  ~NoticeReload() { off(); }
  NoticeReload(const NoticeReload&) = delete;
  NoticeReload& operator=(const NoticeReload&) = delete;

  void on() {
    if (listener_) return;
    listener_ = model_.addListener([this] {
      if (pending_.exchange(true)) return;
      QMetaObject::invokeMethod(
          owner_,
          [this] {
            pending_ = false;
            if (listener_) reload_();
          },
          Qt::QueuedConnection);
    });
  }
  void off() {
    if (!listener_) return;
    model_.removeListener(*listener_);
    listener_.reset();
  }

 private:
  EngineMaternityModel& model_;
  QObject* owner_;
  std::function<void()> reload_;
  std::optional<int> listener_;
  std::atomic<bool> pending_ = false;
};

}  // namespace morvanta
