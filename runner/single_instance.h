#pragma once

#include <QLocalServer>
#include <QObject>

#include <memory>

#include "instance.h"

namespace morvanta::runner {

// One running copy per instance: the copy that holds the flock on the lock file
// serves a local socket of the same name, on which a later start asks it to
// raise its window. The lock goes with the process, however it ends.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The guard of the first copy, or null when another copy holds the lock.
  // A lock file that cannot be opened leaves the copy unguarded but running.
  static std::unique_ptr<SingleInstance> acquire(const InstancePaths& paths);
  ~SingleInstance() override;

  // Starts serving the raise socket; false when it cannot listen.
  bool listen();
  bool guarded() const { return fd_ >= 0; }

  // What a second start does: ask the running copy to raise its window.
  // Returns whether the request was delivered.
  static bool sendRaise(const InstancePaths& paths, int timeoutMs = 2000);

 signals:
  void raiseRequested();

 private:
  SingleInstance(InstancePaths paths, int fd);
  void onConnection();

  InstancePaths paths_;
  int fd_;
  QLocalServer server_;
};

}  // namespace morvanta::runner
