// The updater over sources of our own making; the devcloud test below runs it
// against the platform's real release endpoints.
#include "update/updater.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>

#include "cloud/cloud_release_source.h"
#include "core/errors.h"
#include "crypto/sha256.h"
#include "devcloud_fixture.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A missing or unopened file reads as empty bytes rather than failing, so checks on file contents
// are paired with checks that the file exists where that matters.
Bytes readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation matters when a shorter text replaces a longer file, as when eight bytes of "tampered"
// replace the installer: no old tail is left behind. The parent directory has to exist already,
// because opening the stream creates only the file.
void writeAll(const std::filesystem::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A source that answers as the test says and counts what it is asked.
class ScriptedSource final : public ReleaseSource {
 public:
  explicit ScriptedSource(std::string label) : label_(std::move(label)) {}

  // Empty means the source answers but has no release, which is a different case from
  // failManifest, where asking it throws.
  std::optional<Json> manifest;
  bool failManifest = false;
  // What download returns; it also leaves these bytes in the partial file.
  std::optional<Bytes> delivers;
  // With this false the partial file is overwritten by delivers alone, as from a source that
  // starts again at byte 0.
  bool resumes = false;  // appends to what the partial file already holds
  int manifestCalls = 0;
  int downloadCalls = 0;
  std::optional<Bytes> heldAtStart;  // the partial file when download began

  // The count goes up before the throw, so a failed request is still counted as one.
  Task<std::optional<Json>> fetchManifest() override {
    ++manifestCalls;
    if (failManifest) throw std::runtime_error("source down");
    co_return manifest;
  }
  // Plays a whole transfer in one step: note what is held, build the full content, write it to the
  // partial file, report once, return it. The file and the returned bytes are the same.
  Task<std::optional<Bytes>> download(ReleaseManifest m, DownloadProgress progress,
                                      std::filesystem::path partial) override {
    ++downloadCalls;
    // Read before the write below replaces the file. Each call sets it anew, so it describes the
    // latest download only, and empty means there was no partial file.
    heldAtStart = std::filesystem::exists(partial) ? std::optional<Bytes>(readAll(partial)) : std::nullopt;
    // Leaves the partial file untouched, so bytes from an earlier source survive a later one that
    // has nothing.
    if (!delivers) co_return std::nullopt;
    Bytes bytes = resumes && heldAtStart ? *heldAtStart : Bytes();
    // delivers is the content from byte 0 even when resuming. With 10 bytes held and 44 in
    // delivers, bytes 10 to 43 are appended. What is held must not be longer than delivers, or the
    // range would start past its end.
    bytes.insert(bytes.end(), delivers->begin() + static_cast<std::ptrdiff_t>(bytes.size()), delivers->end());
    writeAll(partial, bytes);
    // Reports the held bytes along with the new ones, so a resumed transfer counts up to the full
    // size. The callback may be empty, as when download is called with a manifest alone.
    if (progress) progress(static_cast<std::int64_t>(bytes.size()), m.size());
    co_return bytes;
  }
  std::string label() const override { return label_; }

 private:
  std::string label_;
};

// Stands in for starting a program: it notes the path, so a test can tell both which installer was
// run and how often.
class RecordingRunner final : public InstallerRunner {
 public:
  std::vector<std::filesystem::path> ran;
  void runSilently(const std::filesystem::path& installer) override { ran.push_back(installer); }
};

class UpdaterTest : public ::testing::Test {
 protected:
  // The directory knows both keys, so a manifest signed with enrol_ is refused for the kind of key
  // it is and not because the key cannot be found. The keys are set by their member initialisers,
  // which run before this body.
  UpdaterTest() {
    keys_ = KeyDirectory::fromDocument(
        {{"keys",
          {{{"kid", release_.keyId()}, {"public_key", release_.verifyingKey().publicKeyBase64()}},
           {{"kid", enrol_.keyId()}, {"public_key", enrol_.verifyingKey().publicKeyBase64()}}}}});
  }

  // Size and hash are taken from the given bytes, so a test makes a mismatch by delivering other
  // bytes than these.
  Json manifestFor(std::int64_t build, const Bytes& installer, Json extra = Json::object()) const {
    Json m = {{"type", "release_manifest"},
              {"version", "0.2.0"},
              {"build", build},
              {"size", static_cast<std::int64_t>(installer.size())},
              {"sha256", sha256Hex(installer)},
              {"url", "https://cloud.test/releases/x.exe"},
              {"channel", "stable"}};
    // Merged before signing, so the signature covers the extra members. A member already present
    // is replaced: an extra build of "2" turns the number into a string in a manifest that still
    // verifies.
    m.update(extra);
    return release_.signDocument(m);
  }

  // Each updater made here shares the same updates directory, keys and runner, so a second one in
  // a test finds the files the first one left. The default version is build 1.
  Updater updater(std::vector<std::shared_ptr<ReleaseSource>> sources, std::string version = "0.1.0+1") {
    return Updater(std::move(version), keys_, std::move(sources), dir_ / "updates", runner_);
  }

  template <class T>
  T run(Task<T> task) {
    return test::runTask(io_, std::move(task));
  }

  boost::asio::io_context io_;
  test::TempDir dir_;
  SigningKey release_ = SigningKey::generate("release-2026");
  SigningKey enrol_ = SigningKey::generate("enrol-2026");
  KeyDirectory keys_;
  std::shared_ptr<RecordingRunner> runner_ = std::make_shared<RecordingRunner>();
  // 44 bytes, which leaves room for a 10-byte prefix to count as a short download.
  Bytes installer_ = bytesOf("an installer of ours, a few dozen bytes long");
  std::shared_ptr<ScriptedSource> hub_ = std::make_shared<ScriptedSource>("hub");
  std::shared_ptr<ScriptedSource> cloud_ = std::make_shared<ScriptedSource>("cloud");
};

// The part after the plus counts only if it is a number to its end: "2x" gives 1, not 2, and so do
// a missing, empty or non-numeric part.
TEST(UpdaterBuild, IsThePartAfterThePlus) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"0.1.0+1", 1}, {"0.1.0+27", 27}, {"0.1.0", 1}, {"0.1.0+abc", 1}, {"0.1.0+", 1}, {"0.1.0+2x", 1}};
  for (const auto& [version, build] : cases) EXPECT_EQ(Updater::buildOf(version), build) << version;
}

TEST_F(UpdaterTest, CheckComparesBuildsAndKeepsTheManifest) {
  struct Case {
    std::int64_t build;
    Json extra;
    UpdateOutcome outcome;
  };
  // The installed build is 1. Build 2 with a minimum of 2 is forced because 1 is below the
  // minimum, while build 3 with a minimum of 1 stays optional.
  const std::vector<Case> cases = {
      {1, Json::object(), UpdateOutcome::upToDate},
      {2, Json::object(), UpdateOutcome::available},
      {2, {{"min_supported_build", 2}}, UpdateOutcome::forced},
      {3, {{"min_supported_build", 1}}, UpdateOutcome::available},
  };
  for (const Case& c : cases) {
    cloud_->manifest = manifestFor(c.build, installer_, c.extra);
    Updater u = updater({cloud_});
    // A new updater for each case starts with nothing kept, so the manifest found after the check
    // can only come from that check.
    EXPECT_FALSE(u.releaseManifest());
    UpdateCheck check = run(u.check());
    EXPECT_EQ(check.outcome, c.outcome) << c.build;
    ASSERT_TRUE(check.manifest);
    EXPECT_EQ(check.manifest->build(), c.build);
    EXPECT_FALSE(check.message);
    // Kept for relay whatever the build, even when up to date.
    EXPECT_EQ(u.releaseManifest(), cloud_->manifest);
  }
}

TEST_F(UpdaterTest, AManifestThatDoesNotVerifyIsRefusedAndNoLaterSourceIsAsked) {
  const Json good = manifestFor(2, installer_);
  Json tampered = good;
  // Changed after signing, so the signature still belongs to build 2.
  tampered["build"] = 3;
  Json shortSignature = good;
  shortSignature["signature"] = "AAAA";
  Json withDouble = good;
  // The check has to end in a refusal here too, not in an exception from writing the document as
  // canonical JSON.
  withDouble["size"] = 1.5;
  const std::vector<std::pair<std::string, Json>> cases = {
      {"a key that is not a release key", enrol_.signDocument(good)},
      {"a key the directory lacks", SigningKey::generate("release-other").signDocument(good)},
      {"a signature over other content", tampered},
      {"a signature of the wrong length", shortSignature},
      {"a member canonical JSON refuses", withDouble},
      {"no kid", [&] { Json j = good; j.erase("kid"); return j; }()},
  };
  for (const auto& [what, manifest] : cases) {
    // The second source holds a good manifest throughout. If a refusal merely moved on to the next
    // source, the outcome would be available and the count below would not be 0.
    cloud_->manifest = good;
    Updater u = updater({hub_, cloud_});
    hub_->manifest = good;
    // Gives the updater a verified manifest to keep, which the refused one must not replace.
    ASSERT_EQ(run(u.check()).outcome, UpdateOutcome::available);
    // The sources are shared by all the cases, so the count is cleared to cover the second check
    // alone.
    cloud_->manifestCalls = 0;

    hub_->manifest = manifest;
    UpdateCheck check = run(u.check());
    EXPECT_EQ(check.outcome, UpdateOutcome::refused) << what;
    EXPECT_EQ(check.message, "manifest from hub did not verify") << what;
    EXPECT_FALSE(check.manifest);
    EXPECT_EQ(cloud_->manifestCalls, 0) << what;
    EXPECT_EQ(u.releaseManifest(), good) << what;  // the kept one stays
  }
}

// A source that throws and one that answers with nothing are treated alike: the next is asked.
// Only when none is left does the check end as unreachable, with a message and no manifest.
TEST_F(UpdaterTest, SourcesThatFailOrHaveNothingAreSkipped) {
  hub_->failManifest = true;
  cloud_->manifest = manifestFor(2, installer_);
  Updater u = updater({hub_, cloud_});
  UpdateCheck check = run(u.check());
  EXPECT_EQ(check.outcome, UpdateOutcome::available);
  EXPECT_EQ(check.manifest->toJson(), cloud_->manifest);

  cloud_->manifest.reset();
  check = run(u.check());
  EXPECT_EQ(check.outcome, UpdateOutcome::unreachable);
  EXPECT_EQ(check.message, "no release source reachable");
  EXPECT_FALSE(check.manifest);
  // A failure is not remembered: the hub is asked again at the second check.
  EXPECT_EQ(hub_->manifestCalls, 2);
}

TEST_F(UpdaterTest, AVerifiedDocumentOfAnotherTypeFailsTheCheck) {
  Json other = manifestFor(2, installer_);
  other["type"] = "lease";
  // Signed again after the type was changed. With the old signature the check would end as refused
  // and never reach the type.
  cloud_->manifest = release_.signDocument(other);
  Updater u = updater({cloud_});
  try {
    run(u.check());
    FAIL() << "no failure";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "not a release_manifest");
  }
  EXPECT_FALSE(u.releaseManifest());
}

TEST_F(UpdaterTest, ManifestFieldsAndDefaults) {
  const ReleaseManifest m(manifestFor(2, installer_));
  EXPECT_EQ(m.versionName(), "0.2.0");
  EXPECT_EQ(m.channel(), "stable");
  EXPECT_EQ(m.url(), "https://cloud.test/releases/x.exe");
  // Notes and the minimum build may be left out of a manifest. They then read as empty text and 1,
  // so a manifest without a minimum forces nobody.
  EXPECT_EQ(m.notes(), "");
  EXPECT_EQ(m.minSupportedBuild(), 1);
  EXPECT_EQ(Updater::fileNameFor(m), "MorvantaSetup-0.2.0-2.exe");
  const ReleaseManifest withBoth(manifestFor(2, installer_, {{"notes", "Faster billing"}, {"min_supported_build", 2}}));
  EXPECT_EQ(withBoth.notes(), "Faster billing");
  EXPECT_EQ(withBoth.minSupportedBuild(), 2);
  // The signature is good, but a build given as text is not converted to a number. The expectation
  // covers both making the manifest and reading the build, so a throw from either satisfies it.
  EXPECT_THROW(ReleaseManifest(manifestFor(2, installer_, {{"build", "2"}})).build(), TypeError);
}

// Two sources complete one file between them: the hub leaves 10 of 44 bytes in the partial file,
// and the cloud appends the other 34.
TEST_F(UpdaterTest, AShortDownloadIsResumedByTheNextSource) {
  const ReleaseManifest m(manifestFor(2, installer_));
  hub_->delivers = Bytes(installer_.begin(), installer_.begin() + 10);
  cloud_->delivers = installer_;
  cloud_->resumes = true;
  std::vector<std::int64_t> told;
  Updater u = updater({hub_, cloud_});
  auto file = run(u.download(m, [&](std::int64_t soFar, std::int64_t expected) {
    EXPECT_EQ(expected, m.size());
    told.push_back(soFar);
  }));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, dir_ / "updates" / "MorvantaSetup-0.2.0-2.exe");
  EXPECT_EQ(readAll(*file), installer_);
  // The cloud found the hub's ten bytes waiting.
  ASSERT_TRUE(cloud_->heldAtStart);
  EXPECT_EQ(cloud_->heldAtStart->size(), 10u);
  // Progress runs on across sources: 10 after the hub, then 44 after the cloud, not 34.
  EXPECT_EQ(told, (std::vector<std::int64_t>{10, m.size()}));
  EXPECT_FALSE(std::filesystem::exists(file->string() + ".download"));
  EXPECT_FALSE(std::filesystem::exists(file->string() + ".part"));

  // Downloaded and intact: returned without asking anyone.
  Updater again = updater({hub_, cloud_});
  EXPECT_EQ(run(again.download(m)), file);
  // One download from each source in the first run and none in the second, although the second
  // updater is new and knows the file only from disk.
  EXPECT_EQ(hub_->downloadCalls + cloud_->downloadCalls, 2);
}

// The hub leaves 10 bytes and the cloud has nothing, so the download fails, but a file that is
// merely short is kept for a later attempt to go on from.
TEST_F(UpdaterTest, AShortDownloadIsKeptForTheNextCheck) {
  const ReleaseManifest m(manifestFor(2, installer_));
  hub_->delivers = Bytes(installer_.begin(), installer_.begin() + 10);
  Updater u = updater({hub_, cloud_});
  EXPECT_FALSE(run(u.download(m)));
  const auto partial = dir_ / "updates" / "MorvantaSetup-0.2.0-2.exe.download";
  EXPECT_EQ(readAll(partial).size(), 10u);
}

TEST_F(UpdaterTest, AFullDownloadWithTheWrongHashIsDeleted) {
  const ReleaseManifest m(manifestFor(2, installer_));
  Bytes wrong = installer_;
  // One flipped bit keeps the length right, so only the hash can tell. A file of full length
  // cannot be mended by appending, so it has to go before the next source is asked.
  wrong[3] ^= 1;
  hub_->delivers = wrong;
  Updater u = updater({hub_, cloud_});
  EXPECT_FALSE(run(u.download(m)));
  // The cloud (which had nothing) found no partial file left by the hub.
  EXPECT_EQ(cloud_->downloadCalls, 1);
  EXPECT_FALSE(cloud_->heldAtStart);
  // Neither a partial file nor a finished installer is left.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "updates"));

  // Too long is no better than wrong.
  Bytes longer = installer_;
  // 45 bytes against the 44 of the manifest. The overlong file is removed before the cloud's turn,
  // which then starts from nothing and succeeds.
  longer.push_back('!');
  hub_->delivers = longer;
  cloud_->delivers = installer_;
  auto file = run(u.download(m));
  ASSERT_TRUE(file);
  EXPECT_FALSE(cloud_->heldAtStart);
  EXPECT_EQ(readAll(*file), installer_);
}

TEST_F(UpdaterTest, InstallRunsOnlyAnIntactInstaller) {
  cloud_->manifest = manifestFor(2, installer_);
  cloud_->delivers = installer_;
  Updater u = updater({cloud_});
  const ReleaseManifest m = *run(u.check()).manifest;
  const auto file = *run(u.download(m));
  EXPECT_EQ(u.install(file, m), UpdateOutcome::installed);
  EXPECT_EQ(runner_->ran, (std::vector<std::filesystem::path>{dir_ / "updates" / "MorvantaSetup-0.2.0-2.exe"}));

  // The file is damaged after a download that verified and an install that ran, so the refusal
  // shows that install checks the file each time rather than relying on the earlier result.
  Bytes damaged = installer_;
  damaged[0] ^= 1;
  writeAll(file, damaged);
  EXPECT_EQ(u.install(file, m), UpdateOutcome::refused);
  EXPECT_EQ(runner_->ran.size(), 1u);
}

// A station's hub source, read straight from the hub's updater.
class RelaySource final : public ReleaseSource {
 public:
  // Keeps a reference, so the hub has to outlive this source. In the test below the hub is
  // declared first and therefore destroyed last.
  explicit RelaySource(const ReleaseRelay& hub) : hub_(hub) {}
  Task<std::optional<Json>> fetchManifest() override { co_return hub_.releaseManifest(); }
  // Neither reports progress nor writes the partial file. The station's finished file therefore
  // has to come from the bytes returned here.
  Task<std::optional<Bytes>> download(ReleaseManifest m, DownloadProgress, std::filesystem::path) override {
    auto file = hub_.relayedFile(Updater::fileNameFor(m));
    co_return file ? std::optional<Bytes>(readAll(*file)) : std::nullopt;
  }
  std::string label() const override { return "hub"; }

 private:
  const ReleaseRelay& hub_;
};

TEST_F(UpdaterTest, AHubRelaysWhatItVerifiedAndDownloaded) {
  cloud_->manifest = manifestFor(2, installer_);
  cloud_->delivers = installer_;
  Updater hub = updater({cloud_});
  auto station = std::make_shared<RelaySource>(hub);
  auto stationCloud = std::make_shared<ScriptedSource>("cloud");
  Updater stationUpdater(
      "0.1.0+1", keys_, {station, stationCloud}, dir_ / "station", runner_);

  // Nothing verified yet: nothing to relay, the station falls through.
  EXPECT_EQ(run(stationUpdater.check()).outcome, UpdateOutcome::unreachable);

  const ReleaseManifest m = *run(hub.check()).manifest;
  const std::string name = Updater::fileNameFor(m);
  EXPECT_FALSE(hub.relayedFile(name));  // verified, not yet downloaded
  EXPECT_EQ(run(stationUpdater.check()).outcome, UpdateOutcome::available);
  // The hub has verified the manifest but has no file yet, so the station goes on to its own cloud
  // source, which has nothing either. That is the one call counted at the end.
  EXPECT_FALSE(run(stationUpdater.download(m)));

  ASSERT_TRUE(run(hub.download(m)));
  EXPECT_EQ(hub.relayedFile(name), dir_ / "updates" / name);
  // The name of another build gets nothing, even though a verified installer lies in the same
  // directory.
  EXPECT_FALSE(hub.relayedFile("MorvantaSetup-0.2.0-1.exe"));
  auto got = run(stationUpdater.download(m));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, dir_ / "station" / name);
  EXPECT_EQ(stationCloud->downloadCalls, 1);  // only before the hub had it

  // A relayed file damaged on the hub is no longer handed out.
  writeAll(dir_ / "updates" / name, bytesOf("tampered"));
  EXPECT_FALSE(hub.relayedFile(name));
}

// The devcloud's signed release and installer, fetched by the cloud source
// over loopback TLS, behind a hub that holds only the first bytes.
TEST(UpdaterAgainstTheDevcloud, ResumesWhatTheHubBeganRefusesWrongBytesAndRunsTheInstaller) {
  test::DevCloudFixture cloud;
  SystemClock clock;
  HttpCloudClient client(cloud.io.get_executor(), cloud.settings(), clock);
  FileSecureStore store("", cloud.dir / "store");
  DeviceIdentity identity = DeviceIdentity::loadOrCreate(store);
  // The client is enrolled with a pairing code and then approved before the release is asked for.
  // The device id from enrolment goes into the identity and the release source.
  const EnrolResult enrolled = test::runTask(
      cloud.io, client.enrol(identity, cloud.cloud.makePairingCode(), {}, "hub", "Debian 12", "0.1.0+1"));
  identity = identity.withDeviceId(store, enrolled.deviceId);
  cloud.cloud.approve(enrolled.deviceId, "hub", {});

  devcloud::DevCloud::Release release;
  release.version = "0.2.0";
  release.build = 2;
  cloud.cloud.publishRelease(release);
  const Bytes installer = devcloud::DevCloud::testInstaller();
  ASSERT_GT(installer.size(), 10u);

  auto hub = std::make_shared<ScriptedSource>("hub");
  // The hub has no manifest but does deliver a prefix, so the manifest comes from the cloud while
  // the first ten bytes come from the hub.
  hub->delivers = Bytes(installer.begin(), installer.begin() + 10);
  auto source = std::make_shared<CloudReleaseSource>(client, identity, enrolled.deviceId, cloud.io.get_executor());
  auto runner = std::make_shared<RecordingRunner>();
  const std::filesystem::path updates = cloud.dir / "updates";
  Updater updater("0.1.0+1", KeyDirectory::fromDocument(cloud.cloud.keyDirectory()), {hub, source}, updates, runner);

  UpdateCheck check = test::runTask(cloud.io, updater.check());
  ASSERT_EQ(check.outcome, UpdateOutcome::available) << check.message.value_or("");
  EXPECT_EQ(hub->manifestCalls, 1);  // the hub had none; the cloud's decided
  std::vector<std::int64_t> told;
  auto file = test::runTask(cloud.io, updater.download(*check.manifest, [&](std::int64_t soFar, std::int64_t) {
    told.push_back(soFar);
  }));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, updates / "MorvantaSetup-0.2.0-2.exe");
  EXPECT_EQ(readAll(*file), installer);
  // Only the ends are checked, because the number of reports in between depends on how the real
  // transfer is split up.
  EXPECT_EQ(told.front(), 10);
  EXPECT_EQ(told.back(), static_cast<std::int64_t>(installer.size()));
  EXPECT_EQ(updater.install(*file, *check.manifest), UpdateOutcome::installed);
  EXPECT_EQ(runner->ran, std::vector<std::filesystem::path>{updates / "MorvantaSetup-0.2.0-2.exe"});

  // A later build whose served bytes no longer match its manifest.
  release.build = 3;
  cloud.cloud.publishRelease(release);
  Bytes damaged = installer;
  damaged.back() ^= 1;
  // Written after publishing, so the signed manifest keeps the hash of the intact bytes while the
  // devcloud's file has the last one changed.
  writeAll(cloud.dir / "devcloud" / "releases" / "MorvantaSetup-0.2.0-3.exe", damaged);
  // Without the hub's prefix, the bytes of this build come from the cloud source alone.
  hub->delivers.reset();
  check = test::runTask(cloud.io, updater.check());
  ASSERT_EQ(check.outcome, UpdateOutcome::available);
  EXPECT_EQ(check.manifest->build(), 3);
  EXPECT_FALSE(test::runTask(cloud.io, updater.download(*check.manifest)));
  EXPECT_FALSE(std::filesystem::exists(updates / "MorvantaSetup-0.2.0-3.exe"));
  EXPECT_FALSE(std::filesystem::exists(updates / "MorvantaSetup-0.2.0-3.exe.download"));
  // Still the one run of build 2: the failed download gave nothing to install.
  EXPECT_EQ(runner->ran.size(), 1u);
}

}  // namespace
}  // namespace morvanta
