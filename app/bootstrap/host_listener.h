#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include "host/engine_host.h"

namespace morvanta {

// Listens to the host for a UI model: the host may notify several times
// within one engine step, and the model hears it once, after that step, on
// the UI thread.
class HostListener {
 public:
  HostListener(EngineHost& host, QObject* context, std::function<void()> notify)
      : host_(host), context_(context), notify_(std::move(notify)) {
    id_ = host_.listen([this] {
      if (pending_) return;
      pending_ = true;
      QMetaObject::invokeMethod(
          context_,
          [this] {
            pending_ = false;
            notify_();
          },
          Qt::QueuedConnection);
    });
  }
  ~HostListener() { host_.unlisten(id_); }
  HostListener(const HostListener&) = delete;
  HostListener& operator=(const HostListener&) = delete;

 private:
  EngineHost& host_;
  QObject* context_;
  std::function<void()> notify_;
  int id_;
  bool pending_ = false;
};

}  // namespace morvanta
