#pragma once

#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "dev_cloud.h"
#include "env_guard.h"
#include "host/engine_host.h"
#include "kept_port.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"
#include "temp_dir.h"

namespace morvanta::test {

// Records the installers it is asked to start; fails when told to.
class RecordingInstaller final : public InstallerRunner {
 public:
  std::vector<std::filesystem::path> ran;
  std::optional<std::string> failure;
  void runSilently(const std::filesystem::path& installer) override {
    if (failure) throw std::runtime_error(*failure);
    ran.push_back(installer);
  }
};

// The devcloud on a free loopback port, behind a front of the test's that
// records every request's path and can answer the bootstrap itself or hold
// it back; the host boots against it with its data folder, secure store and
// environment in a temporary folder.
class HostTest : public ::testing::Test {
 protected:
  using Answer = std::function<devcloud::HttpResponse(const devcloud::HttpRequest&)>;

  HostTest() {
    const std::string origin = "https://127.0.0.1:" + std::to_string(server_.port());
    cloud_.setOrigin(origin);  // where its release manifests say the installer is
    cloud_.setDemoHashCost(devcloud::DevCloud::kCheapestHashes);
    env_.emplace_back(std::make_unique<EnvGuard>("XDG_DATA_HOME", (dir_ / "data").c_str()));
    env_.emplace_back(std::make_unique<EnvGuard>("MORVANTA_CLOUD_URL", origin.c_str()));
    env_.emplace_back(std::make_unique<EnvGuard>("MORVANTA_CLOUD_CA", cloud_.caFile().c_str()));
    env_.emplace_back(std::make_unique<EnvGuard>("MORVANTA_INSTANCE", ""));
    env_.emplace_back(std::make_unique<EnvGuard>("MORVANTA_LAN_PORT", ""));
    env_.emplace_back(std::make_unique<EnvGuard>("MORVANTA_LAN_DOMAIN", ""));
  }

  template <class T>
  T run(Task<T> task) {
    return runTask(io_, std::move(task));
  }

  Task<void> pause(std::chrono::milliseconds delay) {
    boost::asio::steady_timer wait(io_, delay);
    co_await wait.async_wait(boost::asio::use_awaitable);
  }

  void setEnv(const char* name, const char* value) { env_.emplace_back(std::make_unique<EnvGuard>(name, value)); }

  // The next host's LAN server port, kept for this test alone: a port let go
  // after a port-0 probe is soon another test's.
  std::uint16_t useFreeLanPort() {
    const std::uint16_t port = lanPorts_.emplace_back(io_, KeptPort::Protocol::tcp).port();
    setEnv("MORVANTA_LAN_PORT", std::to_string(port).c_str());
    return port;
  }

  // The host's beacon listens on a port of its own of 127.0.0.1 and announces
  // to the test's socket there: nothing is broadcast.
  HostPlatform platform() {
    const std::filesystem::path store = dir_ / "store";
    HostPlatform platform;
    platform.secureStore = [store](const std::string& instance) {
      return std::make_unique<FileSecureStore>(instance, store);
    };
    platform.fingerprint = [] { return HardwareFingerprint{"guid-1", "", ""}; };
    platform.installer = installer_;
    const auto loopback = boost::asio::ip::address_v4::loopback();
    platform.beacon = BeaconAddresses{loopback, beaconPort_, loopback, announcements_.local_endpoint().port()};
    platform.lanBindAddress = "127.0.0.1";
    return platform;
  }

  std::unique_ptr<EngineHost> boot() { return run(EngineHost::boot(io_.get_executor(), platform())); }

  // Enrolled with a fresh pairing code and approved with the capabilities;
  // the engine is open afterwards.
  void approve(EngineHost& host, const CapabilitySet& capabilities = devcloud::everyCapability(),
               const std::string& role = "station") {
    // Typed in lower case with blanks around it.
    std::string code = cloud_.makePairingCode();
    for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EnrolmentSnapshot s = run(host.enrol("  " + code + " "));
    ASSERT_EQ(s.state, EnrolmentState::pending) << s.message.value_or("");
    cloud_.approve(*s.deviceId, role, capabilities);
    run(host.poll());
    ASSERT_TRUE(host.isOpen()) << host.lastError().value_or("");
  }

  std::unique_ptr<EngineHost> approvedHost(const CapabilitySet& capabilities = devcloud::everyCapability()) {
    std::unique_ptr<EngineHost> host = boot();
    approve(*host, capabilities);
    return host;
  }

  // A receipt issued with a provisional number, and free receipt numbers.
  static void provisionalReceipt(EngineHost& host) {
    NewEvent issued;
    issued.eventType = "receipt.issued";
    issued.aggregateType = "receipt";
    issued.aggregateId = "RC-1";
    issued.payload = Json{{"receipt_id", "RC-1"}, {"receipt_number", "PROV-000001-0001"}, {"patient_id", "P-1"},
                          {"method", "pos"}, {"amount_kobo", 1000}, {"unallocated_kobo", 1000}};
    host.services().events->append({issued}, Actor::system());
    host.services().numberBlocks->addBlock("receipt", 500, 599, "CLOUD");
  }

  int requestsTo(const std::string& pathEnd) const {
    int n = 0;
    for (const std::string& path : seen_) n += path.ends_with(pathEnd) ? 1 : 0;
    return n;
  }

  boost::asio::io_context io_;  // first: destroyed last
  TempDir dir_;
  std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
  // Where the hosts' beacons announce.
  boost::asio::ip::udp::socket announcements_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
  // The ports useFreeLanPort keeps for this test.
  std::deque<KeptPort> lanPorts_;
  // Where the next host's beacon listens; 0 for a free port.
  std::uint16_t beaconPort_ = 0;
  devcloud::DevCloud cloud_{dir_ / "devcloud"};
  std::vector<std::string> seen_;
  std::optional<Answer> bootstrapAnswer_;
  // Answers of the test's own, by the end of the request's path.
  std::map<std::string, Answer> answers_;
  // How long the front holds back the answers to the bootstrap and to status polls.
  std::chrono::milliseconds bootstrapDelay_{0};
  std::chrono::milliseconds statusDelay_{0};
  // How long the front holds back the answers to other requests, by the end
  // of their path and their method.
  std::map<std::pair<std::string, std::string>, std::chrono::milliseconds> delays_;

 private:
  Task<devcloud::HttpResponse> front(devcloud::HttpRequest request) {
    const std::string path(request.target());
    seen_.push_back(path.substr(0, path.find('?')));
    const bool bootstrap = path.ends_with("/bootstrap");
    std::chrono::milliseconds delay =
        bootstrap ? bootstrapDelay_ : path.ends_with("/status") ? statusDelay_ : std::chrono::milliseconds(0);
    for (const auto& [key, held] : delays_) {
      if (seen_.back().ends_with(key.first) && std::string(request.method_string()) == key.second) delay = held;
    }
    if (delay.count() > 0) co_await pause(delay);
    if (bootstrap && bootstrapAnswer_) co_return (*bootstrapAnswer_)(request);
    for (const auto& [end, answer] : answers_) {
      if (seen_.back().ends_with(end)) co_return answer(request);
    }
    co_return cloud_.handle(request);
  }

  devcloud::HttpsServer server_{io_.get_executor(),
                                [this] {
                                  devcloud::IssuedCertificate own = cloud_.serverCertificate();
                                  return devcloud::serverTls(own.certPem, own.keyPem);
                                }(),
                                0, [this](devcloud::HttpRequest request) { return front(std::move(request)); }};
  std::vector<std::unique_ptr<EnvGuard>> env_;
};

// A plain JSON answer of the front.
inline devcloud::HttpResponse jsonAnswer(const Json& body) {
  devcloud::HttpResponse response(boost::beast::http::status::ok, 11);
  response.set(boost::beast::http::field::content_type, "application/json");
  response.body() = body.dump();
  response.prepare_payload();
  return response;
}

}  // namespace morvanta::test
