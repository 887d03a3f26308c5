#pragma once

#include <QObject>

#include <functional>

namespace morvanta {

class EngineHost;

// Listens to the host and calls `changed` once on the UI thread for every
// run of notifications: the host may notify several times within one
// engine step, and screens rebuild once, after it.
class HostChanges {
 public:
  HostChanges(EngineHost& host, QObject* context, std::function<void()> changed);
  ~HostChanges();
  HostChanges(const HostChanges&) = delete;
  HostChanges& operator=(const HostChanges&) = delete;

 private:
  EngineHost& host_;
  int listener_;
  bool pending_ = false;
};

}  // namespace morvanta
