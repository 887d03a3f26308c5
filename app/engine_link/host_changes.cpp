#include "engine_link/host_changes.h"

#include <QMetaObject>

namespace morvanta {

HostChanges::HostChanges(EngineHost& host, QObject* owner, std::function<void()> changed)
    : host_(host), changed_(std::move(changed)), context_(std::make_unique<QObject>()) {
  // The queued call goes to a context of our own: it dies with us, taking
  // any call still queued with it, even when the owner outlives us.
  if (owner) context_->moveToThread(owner->thread());
  listener_ = host_.listen([this] {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
          pending_ = false;
          changed_();
        },
        Qt::QueuedConnection);
  });
}

HostChanges::~HostChanges() { host_.unlisten(listener_); }

}  // namespace morvanta
