#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/form_checks.h"
#include "support/waits.h"
#include "engine_link/engine_loop.h"
#include "dev_cloud.h"
#include "env_guard.h"
#include "host/engine_host.h"
#include "main/app_view.h"
#include "temp_dir.h"

namespace morvanta::test {

// The devcloud on a free loopback port and an engine host booted against it,
// both on the app's engine loop, driven by the Qt event loop as in the app;
// data folder, secure store and settings live in a temporary folder.
class AppHostTest : public ::testing::Test {
 protected:
  AppHostTest() {
    setEnv("XDG_DATA_HOME", (dir_ / "data").c_str());
    setEnv("XDG_CONFIG_HOME", (dir_ / "config").c_str());
    setEnv("MORVANTA_INSTANCE", "");
    setEnv("MORVANTA_LAN_PORT", "");
    // Never the keyring of a developer's desktop session.
    setEnv("MORVANTA_SECURE_STORE", "files");
    startCloud();
  }

  void setEnv(const char* name, const char* value) { env_.emplace_back(std::make_unique<EnvGuard>(name, value)); }

  // The devcloud of the data folder, served on a fresh port; the host's
  // settings point at it.
  void startCloud() {
    cloud_.emplace(dir_ / "devcloud");
    cloud_->setDemoHashCost(devcloud::DevCloud::kCheapestHashes);
    server_.emplace(loop_.executor(), *cloud_, 0);
    setEnv("MORVANTA_CLOUD_URL", server_->origin().c_str());
    setEnv("MORVANTA_CLOUD_CA", cloud_->caFile().c_str());
  }
  // Closes its state, so that another process may serve the folder.
  void stopCloud() {
    server_->stop();
    loop_.pollOnce();
    server_.reset();
    cloud_.reset();
  }

  static void settle(int rounds = 6) { test::settle(rounds); }

  // Runs the Qt loop, and with it the engine, until the condition holds; a
  // guard against a hang, not a measure of speed.
  template <class Condition>
  bool until(Condition condition, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      loop_.pollOnce();
    }
    // Let queued notifications reach the screens.
    QCoreApplication::processEvents();
    return true;
  }

  template <class T>
  T await(Task<T> task) {
    std::optional<T> result;
    std::optional<std::string> failure;
    loop_.spawn<T>(std::move(task), [&](T value) { result.emplace(std::move(value)); },
                   [&](const std::string& f) { failure = f; });
    const bool done = until([&] { return result || failure; });
    if (!done) throw std::runtime_error("the task did not finish");
    if (failure) throw std::runtime_error(*failure);
    return std::move(*result);
  }
  void await(Task<void> task) {
    bool done = false;
    std::optional<std::string> failure;
    loop_.spawn(std::move(task), [&] { done = true; }, [&](const std::string& f) { failure = f; });
    if (!until([&] { return done || failure; })) throw std::runtime_error("the task did not finish");
    if (failure) throw std::runtime_error(*failure);
  }

  // The app's platform, except that the beacon stays on 127.0.0.1 (nothing
  // is broadcast) and installers are only recorded.
  HostPlatform platform() {
    HostPlatform p = linuxHostPlatform(dir_ / "config" / "morvanta" / "secure-store");
    p.installer = installer_;
    const auto loopback = boost::asio::ip::address_v4::loopback();
    p.beacon = BeaconAddresses{loopback, 0, loopback, announcements_.local_endpoint().port()};
    if (pageQueue_) p.pageQueue = pageQueue_;
    return p;
  }

  std::unique_ptr<EngineHost> boot() { return await(EngineHost::boot(loop_.executor(), platform())); }

  // Enrolled with a fresh pairing code and approved by the platform; the
  // engine opens at the next status poll.
  std::string enrol(EngineHost& host, const CapabilitySet& capabilities = devcloud::everyCapability()) {
    EnrolmentSnapshot s = await(host.enrol(cloud_->makePairingCode()));
    EXPECT_EQ(s.state, EnrolmentState::pending) << s.message.value_or("");
    cloud_->approve(s.deviceId.value_or(""), "station", capabilities);
    return s.deviceId.value_or("");
  }

  // The demo facility's portal events, taken from the platform's feed as a
  // sync pass would take them, then the facility refresh.
  void receiveDemoFacility(EngineHost& host) {
    cloud_->seed();
    const std::string deviceId = host.snapshot()->deviceId.value_or("");
    std::map<std::string, std::int64_t> since;
    for (bool more = true; more;) {
      PullResult pulled = await(host.cloud().pullEvents(host.enrolment()->identity(), deviceId, since));
      ASSERT_TRUE(!pulled.events.empty() || !since.empty());
      host.services().events->receive(pulled.events, true, "cloud");
      for (const EventEnvelope& e : pulled.events) since[e.deviceId()] = std::max(since[e.deviceId()], e.deviceSeq());
      more = pulled.more && !pulled.events.empty();
    }
    host.refreshFacility();
    host.refreshSyncState();
  }

  void saveScreenshot(QWidget& widget, const QString& name) { ASSERT_TRUE(test::saveScreenshot(widget, name)); }

  struct RecordingInstaller final : InstallerRunner {
    void runSilently(const std::filesystem::path& installer) override { ran.push_back(installer); }
    std::vector<std::filesystem::path> ran;
  };

  EngineLoop loop_;  // first: destroyed last
  TempDir dir_;
  std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
  // In place of the machine's page queue for the hosts booted after it is set.
  std::shared_ptr<PagePrinter> pageQueue_;
  // Where the hosts' beacons announce.
  boost::asio::ip::udp::socket announcements_{loop_.context(), {boost::asio::ip::address_v4::loopback(), 0}};
  std::vector<std::unique_ptr<EnvGuard>> env_;
  std::optional<devcloud::DevCloud> cloud_;
  std::optional<devcloud::DevCloudServer> server_;
};

}  // namespace morvanta::test
