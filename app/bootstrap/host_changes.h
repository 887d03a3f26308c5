#pragma once

#include <QObject>

#include <functional>

#include "host/engine_host.h"

namespace morvanta {

// Listens to the host for a UI model and calls `changed` once on the UI
// loop, however many notices one engine step gave: screens rebuild once.
class HostChanges {
 public:
  HostChanges(EngineHost& host, QObject* owner, std::function<void()> changed);
  ~HostChanges();
  HostChanges(const HostChanges&) = delete;
  HostChanges& operator=(const HostChanges&) = delete;

 private:
  EngineHost& host_;
  QObject* owner_;
  std::function<void()> changed_;
  int listener_;
  bool pending_ = false;
};

}  // namespace morvanta
