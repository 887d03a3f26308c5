#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devcloud_fixture.h"
#include "enrolment/enrolment_manager.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"
#include "test_clock.h"

namespace morvanta::test {

// The host's side of the callbacks: what was called, and what the host does
// on a reduction.
class RecordingHost : public EnrolmentHost {
 public:
  Task<void> onLocked() override {
    ++locked;
    co_return;
  }
  Task<void> onWipe() override {
    ++wiped;
    co_return;
  }
  Task<void> onCapabilitiesReduced(CapabilitySet removed) override {
    reduced.push_back(removed);
    if (purge) purge(removed);
    co_return;
  }
  Task<void> onCapabilitiesExpanded(CapabilitySet added) override {
    expanded.push_back(added);
    co_return;
  }

  int locked = 0;
  int wiped = 0;
  std::vector<CapabilitySet> reduced, expanded;
  std::function<void(const CapabilitySet&)> purge;
};

// One workstation: its own secure store, host and manager.
struct Workstation {
  Workstation(const Clock& clock, HttpCloudClient& client, KeyDirectory keys, const std::filesystem::path& folder)
      : store("", folder), manager(clock, client, host, std::move(keys), store) {}

  FileSecureStore store;
  RecordingHost host;
  EnrolmentManager manager;
};

// The devcloud on loopback, and workstations that enrol with it. The
// managers judge by a clock the test can move; requests carry real time.
class EnrolmentTest : public ::testing::Test {
 protected:
  template <class T>
  T run(Task<T> task) {
    return runTask(cloud_.io, std::move(task));
  }

  KeyDirectory platformKeys() const { return KeyDirectory::fromDocument(cloud_.cloud.keyDirectory()); }

  std::unique_ptr<Workstation> workstation(const std::string& name = "pc", std::optional<KeyDirectory> keys = {}) {
    auto w = std::make_unique<Workstation>(clock_, client_, keys ? std::move(*keys) : platformKeys(),
                                           cloud_.dir / name);
    run(w->manager.load());
    return w;
  }

  // Enrolled with a fresh pairing code; its device id.
  std::string enrol(Workstation& w) {
    std::string code = cloud_.admin({"pairing-code"});
    code.pop_back();
    EnrolmentSnapshot s = run(w.manager.enrol({"guid", "", ""}, "ward-pc", "Debian 12", code));
    EXPECT_EQ(s.state, EnrolmentState::pending) << s.message.value_or("");
    return s.deviceId.value_or("");
  }

  EnrolmentSnapshot approve(Workstation& w, const std::string& capabilities, const std::string& role = "station") {
    cloud_.admin({"approve", *w.manager.snapshot().deviceId, "--role", role, "--capabilities", capabilities});
    return run(w.manager.poll());
  }

  std::unique_ptr<Workstation> approvedWorkstation(const std::string& capabilities, const std::string& name = "pc") {
    auto w = workstation(name);
    enrol(*w);
    EXPECT_EQ(approve(*w, capabilities).state, EnrolmentState::approved);
    return w;
  }

  // The device's commands as the platform recorded them.
  std::vector<devcloud::CommandRecord> commands(Workstation& w) {
    return cloud_.cloud.commands(*w.manager.snapshot().deviceId);
  }

  DevCloudFixture cloud_;
  SystemClock wire_;
  ManualClock clock_{SystemClock().deviceNow()};
  HttpCloudClient client_{cloud_.io.get_executor(), cloud_.settings(), wire_};
};

}  // namespace morvanta::test
