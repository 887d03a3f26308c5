/*
 * Registers one host listener that posts `changed` through Qt's event queue, with pending_ marking
 * a call already posted.
 */
#include "bootstrap/host_changes.h"

#include <QMetaObject>

#include "host/engine_host.h"

namespace morvanta {

HostChanges::HostChanges(EngineHost& host, QObject* context, std::function<void()> changed) : host_(host) {
  listener_ = host_.listen([this, context, changed = std::move(changed)] {
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        context,
        [this, changed] {
          // Cleared before the call, so that a notification raised inside changed() queues another
          // run.
          pending_ = false;
          changed();
        },
        Qt::QueuedConnection);
  });
}

HostChanges::~HostChanges() { host_.unlisten(listener_); }

}  // namespace morvanta
