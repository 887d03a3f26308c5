#include "engine_link/host_changes.h"

#include <QMetaObject>

namespace morvanta {

HostChanges::HostChanges(EngineHost& host, QObject* owner, std::function<void()> changed)
    : host_(host), owner_(owner), changed_(std::move(changed)) {
  listener_ = host_.listen([this] {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        owner_,
        [this] {
          pending_ = false;
          changed_();
        },
        Qt::QueuedConnection);
  });
}

HostChanges::~HostChanges() { host_.unlisten(listener_); }

}  // namespace morvanta
