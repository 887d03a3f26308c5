// The host's software updates against the devcloud's signed releases on
// loopback: the phases a check goes through, the texts the screens show, and
// the installer started through a runner that records it.
#include <algorithm>
#include <fstream>

#include "core/json.h"
#include "host/engine_host.h"
#include "host_fixture.h"
#include "staff_events.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

Bytes readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class HostUpdateTest : public test::HostTest {
 protected:
  void publish(const std::string& version, std::int64_t build, std::optional<std::int64_t> minSupported = {},
               Bytes installer = {}) {
    devcloud::DevCloud::Release release;
    release.version = version;
    release.build = build;
    release.minSupportedBuild = minSupported;
    release.installer = std::move(installer);
    cloud_.publishRelease(release);
  }

  // The installer as the devcloud serves it, changed in its last byte.
  void damageServed(const std::string& fileName) {
    Bytes damaged = devcloud::DevCloud::testInstaller();
    damaged.back() ^= 1;
    writeAll(dir_ / "devcloud" / "releases" / fileName, damaged);
  }

  // Every phase the host passes through, once for each time it enters it.
  void watchPhases(EngineHost& host) {
    phases_.clear();
    host.listen([this, &host] {
      if (phases_.empty() || phases_.back() != host.updatePhase()) phases_.push_back(host.updatePhase());
    });
  }

  std::vector<UpdatePhase> phases_;
  int exits_ = 0;
};

TEST_F(HostUpdateTest, ChecksGoThroughTheirPhasesAndTexts) {
  std::unique_ptr<EngineHost> host = approvedHost();
  watchPhases(*host);
  EXPECT_EQ(host->updateLine(), "not checked yet");
  EXPECT_EQ(host->updatePhase(), UpdatePhase::idle);

  // Nothing published: the only source has no release.
  run(host->checkForUpdate());
  EXPECT_EQ(host->updateLine(), "no release source reachable");
  EXPECT_EQ(host->updatePhase(), UpdatePhase::idle);
  EXPECT_FALSE(host->updateMessage());
  EXPECT_EQ(phases_, (std::vector<UpdatePhase>{UpdatePhase::checking, UpdatePhase::idle}));
  ASSERT_TRUE(host->lastUpdateCheckAt());

  // Within 15 minutes of the last check only a forced one asks again.
  publish("0.1.0", 1);
  const int asked = requestsTo("/releases/manifest");
  run(host->checkForUpdate());
  EXPECT_EQ(requestsTo("/releases/manifest"), asked);
  EXPECT_EQ(host->updateLine(), "no release source reachable");
  run(host->checkForUpdate(true));
  EXPECT_EQ(host->updateLine(), "up to date (build 1)");
  EXPECT_FALSE(host->downloadedInstaller());

  publish("0.2.0", 2);
  phases_.clear();
  run(host->checkForUpdate(true));
  EXPECT_EQ(phases_, (std::vector<UpdatePhase>{UpdatePhase::checking, UpdatePhase::downloading, UpdatePhase::ready}));
  const fs::path installer = host->dataFolder() / "updates" / "MorvantaSetup-0.2.0-2.exe";
  EXPECT_EQ(host->downloadedInstaller(), installer);
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_FALSE(host->updateProgress());
  EXPECT_FALSE(host->updateMessage());
  EXPECT_EQ(host->updateLine(), "version 0.2.0 (build 2) is downloaded and ready to install");
  EXPECT_TRUE(installer_->ran.empty());  // an optional release waits to be installed

  // The update state outlives a closing; a closed engine checks nothing.
  run(host->onLocked());
  EXPECT_EQ(host->services().updater.get(), nullptr);
  const Instant checkedAt = *host->lastUpdateCheckAt();
  run(host->checkForUpdate(true));
  EXPECT_EQ(host->lastUpdateCheckAt(), checkedAt);
  EXPECT_EQ(host->updateLine(), "version 0.2.0 (build 2) is downloaded and ready to install");
  EXPECT_EQ(host->updatePhase(), UpdatePhase::ready);
}

TEST_F(HostUpdateTest, RefusedUnusableAndFailedChecks) {
  std::unique_ptr<EngineHost> host = approvedHost();
  publish("0.2.0", 2);

  // A manifest changed after it was signed.
  Json tampered = *cloud_.releaseManifest();
  tampered["version"] = "9.9.9";
  answers_["/releases/manifest"] = [tampered](const devcloud::HttpRequest&) { return test::jsonAnswer(tampered); };
  run(host->checkForUpdate(true));
  EXPECT_EQ(host->updatePhase(), UpdatePhase::idle);
  EXPECT_EQ(host->updateMessage(),
            "An update was offered that was not signed by Morvanta, so it was not downloaded.");
  EXPECT_EQ(host->updateLine(), "manifest from cloud did not verify");
  EXPECT_EQ(requestsTo(".exe"), 0);
  answers_.clear();

  // Served bytes that do not match their manifest are not kept.
  damageServed("MorvantaSetup-0.2.0-2.exe");
  run(host->checkForUpdate(true));
  EXPECT_EQ(host->updatePhase(), UpdatePhase::idle);
  EXPECT_EQ(host->updateMessage(),
            "Version 0.2.0 could not be downloaded intact. It will be tried again at the next check.");
  EXPECT_EQ(host->updateLine(), "version 0.2.0 (build 2) is available");
  EXPECT_FALSE(host->downloadedInstaller());
  EXPECT_FALSE(fs::exists(host->dataFolder() / "updates" / "MorvantaSetup-0.2.0-2.exe"));

  // No folder for the download: the check fails as a whole.
  fs::remove_all(host->dataFolder() / "updates");
  std::ofstream(host->dataFolder() / "updates") << "in the way";
  publish("0.2.0", 2);
  run(host->checkForUpdate(true));
  EXPECT_EQ(host->updatePhase(), UpdatePhase::idle);
  ASSERT_TRUE(host->updateMessage());
  EXPECT_TRUE(host->updateMessage()->starts_with("The update check failed: ")) << *host->updateMessage();
  EXPECT_FALSE(host->lastError());  // update failures are never the host's last error

  fs::remove(host->dataFolder() / "updates");
  run(host->checkForUpdate(true));
  EXPECT_EQ(host->updatePhase(), UpdatePhase::ready);
  EXPECT_FALSE(host->updateMessage());
}

TEST_F(HostUpdateTest, AForcedReleaseInstallsAtOnceOnlyWhileNobodyIsSignedIn) {
  test::Portal portal;
  std::unique_ptr<EngineHost> host = approvedHost();
  host->setExitApp([this] { ++exits_; });
  portal.addDemoMember(*host->services().events);
  ASSERT_TRUE(run(host->services().auth->signIn("ada@demo.ng", "correct horse")).ok());
  publish("0.3.0", 3, 2);

  run(host->checkForUpdate());
  EXPECT_EQ(host->updatePhase(), UpdatePhase::ready);
  EXPECT_EQ(host->updateLine(), "version 0.3.0 is required; installing");
  EXPECT_TRUE(installer_->ran.empty());
  EXPECT_TRUE(host->isOpen());

  // Installed on request: the installer runs, then the engine closes and the app ends.
  run(host->installUpdate());
  const fs::path installer = host->dataFolder() / "updates" / "MorvantaSetup-0.3.0-3.exe";
  EXPECT_EQ(installer_->ran, std::vector<fs::path>{installer});
  EXPECT_EQ(exits_, 1);
  EXPECT_FALSE(host->isOpen());
  EXPECT_FALSE(host->session());
  EXPECT_EQ(host->updatePhase(), UpdatePhase::installing);

  // Another device, where nobody is signed in, installs it in the same check.
  setEnv("MORVANTA_INSTANCE", "desk-2");
  std::unique_ptr<EngineHost> other = approvedHost();
  other->setExitApp([this] { ++exits_; });
  run(other->checkForUpdate());
  EXPECT_EQ(installer_->ran.size(), 2u);
  EXPECT_EQ(installer_->ran.back(), other->dataFolder() / "updates" / "MorvantaSetup-0.3.0-3.exe");
  EXPECT_EQ(exits_, 2);
  EXPECT_FALSE(other->isOpen());
}

TEST_F(HostUpdateTest, AnInstallerThatNoLongerMatchesOrWillNotStart) {
  std::unique_ptr<EngineHost> host = approvedHost();
  host->setExitApp([this] { ++exits_; });
  publish("0.2.0", 2);
  run(host->checkForUpdate());
  ASSERT_EQ(host->updatePhase(), UpdatePhase::ready);
  const fs::path installer = *host->downloadedInstaller();

  writeAll(installer, {1, 2, 3});
  run(host->installUpdate());
  EXPECT_EQ(host->updatePhase(), UpdatePhase::idle);
  EXPECT_EQ(host->updateMessage(),
            "The downloaded installer did not match the release and was not run. It will be downloaded again at the "
            "next check.");
  EXPECT_FALSE(host->downloadedInstaller());
  EXPECT_TRUE(installer_->ran.empty());
  EXPECT_TRUE(host->isOpen());
  run(host->installUpdate());  // nothing downloaded: nothing to do
  EXPECT_EQ(host->updatePhase(), UpdatePhase::idle);

  // The next check fetches it again.
  run(host->checkForUpdate(true));
  EXPECT_EQ(host->downloadedInstaller(), installer);
  EXPECT_EQ(readAll(installer), devcloud::DevCloud::testInstaller());

  installer_->failure = "exec refused";
  run(host->installUpdate());
  EXPECT_EQ(host->updatePhase(), UpdatePhase::ready);
  EXPECT_EQ(host->updateMessage(),
            "The installer could not be started: exec refused. Windows or an antivirus may have blocked it.");
  EXPECT_TRUE(host->isOpen());
  EXPECT_EQ(exits_, 0);
}

TEST_F(HostUpdateTest, DownloadProgressIsToldAtMostOncePerWholePercent) {
  std::unique_ptr<EngineHost> host = approvedHost();
  Bytes big(16 * 1024 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 131 + 7);
  publish("0.2.0", 2, {}, big);

  std::vector<double> told;
  host->listen([&] {
    if (host->updatePhase() == UpdatePhase::downloading && host->updateProgress()) {
      told.push_back(*host->updateProgress());
    }
  });
  run(host->checkForUpdate());
  ASSERT_EQ(host->updatePhase(), UpdatePhase::ready) << host->updateMessage().value_or("");
  // The phase's first notice (at 0) and at most one for each percent after.
  ASSERT_GT(told.size(), 2u);
  EXPECT_LE(told.size(), 101u);
  EXPECT_EQ(told.front(), 0.0);
  EXPECT_EQ(told.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
}

}  // namespace
}  // namespace morvanta
