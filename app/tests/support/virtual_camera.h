#pragma once

// A camera this machine can make without a kernel module: a PipeWire daemon
// and its session manager on a session bus of their own, and GStreamer's test
// picture (SMPTE colour bars) offered to PipeWire as a camera. Every process
// runs in a private folder, never the user's session, and is stopped when
// this goes (or killed with the test process, should it die).
//
// This process's PIPEWIRE_RUNTIME_DIR names the daemon from the start on, so
// the camera must be made before Qt Multimedia first lists the devices: Qt
// reaches PipeWire only from its first listing.
#include <QCameraDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_daemons.h"

namespace morvanta::test {

class VirtualCamera {
 public:
  static constexpr const char* kName = "MorvantaTestCamera";

  // A camera that offers one format: `size`, YUY2, at 10 frames a second.
  explicit VirtualCamera(QSize size) { failure_ = start(size); }

  ~VirtualCamera() {
    if (hadRuntimeDir_) {
      ::setenv("PIPEWIRE_RUNTIME_DIR", previousRuntimeDir_.c_str(), 1);
    } else {
      ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    }
  }
  VirtualCamera(const VirtualCamera&) = delete;
  VirtualCamera& operator=(const VirtualCamera&) = delete;

  // Stops the picture's source and starts a new one: waits until Qt no
  // longer lists the camera, then as listedWithin does.
  //
  // Now and then, on a loaded machine, the source stops streaming for good
  // soon after a camera starts on it: that camera and every one started on
  // the source after it are active and show nothing. A new source streams.
  std::string restartSourceWithin(std::chrono::milliseconds bound) {
    if (!failure_.empty()) return failure_;
    for (auto it = started_.begin(); it != started_.end(); ++it) {
      if (it->first != "gst-launch-1.0") continue;
      daemons_.end(it->second);
      started_.erase(it);
      break;
    }
    if (!TestDaemons::waitFor([] { QCoreApplication::processEvents(); return !isListed(); }, bound)) {
      return "Qt Multimedia still listed the camera " + std::to_string(bound.count()) + " ms after its source ended";
    }
    if (!spawn(sourceArgv_, env_)) return "gst-launch-1.0 could not be started again";
    return listedWithin(bound);
  }

  // Waits until Qt Multimedia lists the camera, running the event loop;
  // empty then, else why not (with the daemons' log). A daemon that ends
  // ends the wait.
  std::string listedWithin(std::chrono::milliseconds bound) {
    if (!failure_.empty()) return failure_;
    bool listed = false;
    std::string ended;
    TestDaemons::waitFor(
        [&] {
          QCoreApplication::processEvents();
          listed = isListed();
          for (const auto& started : started_) {
            if (!daemons_.running(started.second)) ended += "; " + started.first + " has ended";
          }
          return listed || !ended.empty();
        },
        bound);
    if (listed) return {};
    const std::string why = ended.empty() ? " within " + std::to_string(bound.count()) + " ms" : ended;
    return "Qt Multimedia did not list the camera" + why + "\n" + daemons_.log();
  }

 private:
  static bool isListed() {
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
      if (device.description() == QString::fromLatin1(kName)) return true;
    }
    return false;
  }

  std::string start(QSize size) {
    // CI installs these (scripts/install-deps); a machine without them
    // cannot run the test, and says which is missing.
    for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "gst-launch-1.0"}) {
      if (!TestDaemons::onPath(program)) return std::string(program) + " is not installed (scripts/install-deps installs it)";
    }
    if (!daemons_.made()) return "no temporary folder";
    const std::filesystem::path folder = daemons_.folder();
    for (const char* sub : {"home", "config", "data", "state"}) std::filesystem::create_directories(folder / sub);
    const std::filesystem::path run = daemons_.privateFolder("run");
    const std::optional<std::string> bus = daemons_.startSessionBus(TestDaemons::environmentWith({}));
    if (!bus) return "dbus-daemon could not be started\n" + daemons_.log();
    const std::vector<std::string> env = TestDaemons::environmentWith({
        "DBUS_SESSION_BUS_ADDRESS=" + *bus,
        "HOME=" + (folder / "home").string(),
        "XDG_CONFIG_HOME=" + (folder / "config").string(),
        "XDG_DATA_HOME=" + (folder / "data").string(),
        "XDG_STATE_HOME=" + (folder / "state").string(),
        "XDG_RUNTIME_DIR=" + run.string(),
        "PIPEWIRE_RUNTIME_DIR=" + run.string(),
    });
    if (!spawn({"pipewire"}, env)) return "pipewire could not be started";
    const std::filesystem::path socket = run / "pipewire-0";
    if (!TestDaemons::waitFor([&] { return std::filesystem::exists(socket); })) {
      return "pipewire did not open its socket\n" + daemons_.log();
    }
    if (!spawn({"wireplumber"}, env)) return "wireplumber could not be started";
    const std::string caps = "video/x-raw,format=YUY2,width=" + std::to_string(size.width()) +
                             ",height=" + std::to_string(size.height()) + ",framerate=10/1";
    sourceArgv_ = {"gst-launch-1.0", "videotestsrc", "is-live=true", "!", caps, "!", "pipewiresink", "mode=provide",
                   "stream-properties=p,media.class=Video/Source,media.role=Camera", std::string("client-name=") + kName};
    env_ = env;
    if (!spawn(sourceArgv_, env_)) {
      return "gst-launch-1.0 could not be started";
    }
    const char* previous = std::getenv("PIPEWIRE_RUNTIME_DIR");
    hadRuntimeDir_ = previous != nullptr;
    if (previous != nullptr) previousRuntimeDir_ = previous;
    ::setenv("PIPEWIRE_RUNTIME_DIR", run.c_str(), 1);
    return {};
  }

  bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const std::optional<pid_t> pid = daemons_.spawn(argv, env);
    if (pid) started_.emplace_back(argv.front(), *pid);
    return pid.has_value();
  }

  TestDaemons daemons_{"morvanta-camera"};
  std::vector<std::pair<std::string, pid_t>> started_;
  std::vector<std::string> sourceArgv_;
  std::vector<std::string> env_;
  std::string failure_;
  bool hadRuntimeDir_ = false;
  std::string previousRuntimeDir_;
};

}  // namespace morvanta::test
