#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/errors.h"
#include "env_guard.h"
#include "keyring_session.h"
#include "secure_store/file_secure_store.h"
#include "secure_store/secret_service_storage.h"
#include "secure_store/secure_store_choice.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWriterVariable = "MORVANTA_TEST_SECURE_STORE_WRITER";

std::unique_ptr<SecureStore> storeOf(SecureStoreKind kind, const std::string& instance, const fs::path& folder) {
  if (kind == SecureStoreKind::files) return std::make_unique<FileSecureStore>(instance, folder);
  return std::make_unique<SecretServiceSecureStore>(instance);
}

std::string valueOf(char fill, std::size_t size) { return std::string(size, fill); }

// Started as a child of the killed-writer test: writes two values in turn
// under one key until it is killed. "<kind> <instance> <folder> <size>".
[[maybe_unused]] const bool kWriterChild = [] {
  const char* order = std::getenv(kWriterVariable);
  if (order == nullptr) return false;
  std::istringstream in(order);
  std::string kind, instance, folder;
  std::size_t size = 0;
  in >> kind >> instance >> folder >> size;
  try {
    std::unique_ptr<SecureStore> store =
        storeOf(kind == "files" ? SecureStoreKind::files : SecureStoreKind::secretService, instance, folder);
    for (;;) {
      store->write("device.lease", valueOf('b', size));
      store->write("device.lease", valueOf('a', size));
    }
  } catch (...) {
  }
  ::_exit(1);
}();

// The same behaviour asked of both stores.
class SecureStoreSuite : public ::testing::TestWithParam<SecureStoreKind> {
 protected:
  void SetUp() override {
    if (GetParam() == SecureStoreKind::secretService && !test::KeyringSession::get().running()) {
      GTEST_SKIP() << "no keyring daemon could be started here: " << test::KeyringSession::get().failure();
    }
  }

  // Instances of their own, so that the tests of one run never share items.
  std::string freshInstance() {
    static int next = 0;
    return "ward-" + std::to_string(::getpid() % 10000) + "-" + std::to_string(next++);
  }
  std::unique_ptr<SecureStore> open(const std::string& instance) { return storeOf(GetParam(), instance, folder()); }
  fs::path folder() const { return dir_.path() / "store"; }

  // The index as the storage underneath holds it.
  std::optional<std::string> rawIndex(const std::string& instance) {
    if (GetParam() == SecureStoreKind::files) {
      return FileProtectedStorage(folder()).read(instance + "." + IndexedSecureStore::kIndexKey);
    }
    return SecretServiceStorage(instance).read(IndexedSecureStore::kIndexKey);
  }

  test::TempDir dir_;
};

TEST_P(SecureStoreSuite, WritesReadsOverwritesAndDeletesValuesAsTheirBytes) {
  const std::string instance = freshInstance();
  std::unique_ptr<SecureStore> store = open(instance);
  EXPECT_EQ(store->read("device.seed"), std::nullopt);

  const std::string bytes("seed\0\xff\x01 with a zero", 20);
  store->write("device.seed", bytes);
  EXPECT_EQ(store->read("device.seed"), bytes);
  store->write("device.seed", "replaced");
  EXPECT_EQ(open(instance)->read("device.seed"), "replaced");  // another opening sees it

  store->remove("device.seed");
  EXPECT_EQ(store->read("device.seed"), std::nullopt);
  EXPECT_NO_THROW(store->remove("device.seed"));
  EXPECT_NO_THROW(store->remove("never.written"));
}

TEST_P(SecureStoreSuite, ListsKeysInFirstWriteOrderAndDestroyAllLeavesOtherInstancesAlone) {
  const std::string instance = freshInstance();
  const std::string other = freshInstance();
  std::unique_ptr<SecureStore> store = open(instance);
  std::unique_ptr<SecureStore> neighbour = open(other);
  store->write("device.lease", "1");
  store->write("device.id", "2");
  store->write("device.lease", "3");
  store->write("tls.key_pem", "4");
  neighbour->write("device.id", "the other one");
  EXPECT_EQ(rawIndex(instance), R"(["device.lease","device.id","tls.key_pem"])");

  store->remove("device.id");
  store->destroyAll();
  for (const char* key : {"device.lease", "device.id", "tls.key_pem"}) EXPECT_EQ(store->read(key), std::nullopt) << key;
  EXPECT_EQ(rawIndex(instance), std::nullopt);
  EXPECT_EQ(neighbour->read("device.id"), "the other one");
}

// A writer killed at any moment leaves the old value or the new one whole.
TEST_P(SecureStoreSuite, AWriterKilledMidWriteLeavesTheOldOrTheNewValue) {
  const bool files = GetParam() == SecureStoreKind::files;
  const std::string instance = freshInstance();
  const std::size_t size = 256u << 10;
  const int rounds = 12;
  std::unique_ptr<SecureStore> store = open(instance);
  store->write("device.lease", valueOf('a', size));

  const std::string order = std::string(files ? "files" : "secret-service") + " " + instance + " " +
                           folder().string() + " " + std::to_string(size);
  for (int round = 0; round < rounds; ++round) {
    test::EnvGuard writer(kWriterVariable, order.c_str());
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self, nullptr, nullptr, argv, environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds((files ? 20 : 150) + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    std::optional<std::string> value = store->read("device.lease");
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(*value == valueOf('a', size) || *value == valueOf('b', size))
        << "torn value of " << value->size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SecureStoreSuite,
                         ::testing::Values(SecureStoreKind::files, SecureStoreKind::secretService),
                         [](const ::testing::TestParamInfo<SecureStoreKind>& info) {
                           return info.param == SecureStoreKind::files ? "Files" : "SecretService";
                         });

// --- Which store a device uses ---

class SecureStoreChoice : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "store"; }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.insert(entry.path().filename().string());
    return names;
  }
  SecureStoreOptions options(std::optional<SecureStoreKind> forced = std::nullopt) const {
    return SecureStoreOptions{folder(), forced, std::chrono::milliseconds(1000)};
  }
  // As on a machine with no desktop session.
  void withoutSessionBus() {
    env_.emplace_back(std::make_unique<test::EnvGuard>("DBUS_SESSION_BUS_ADDRESS", ""));
    env_.emplace_back(std::make_unique<test::EnvGuard>("XDG_RUNTIME_DIR", dir_.path().c_str()));
  }

  test::TempDir dir_;
  std::vector<std::unique_ptr<test::EnvGuard>> env_;
};

TEST_F(SecureStoreChoice, TheSettingNamesOneOfTheTwoStores) {
  struct Case {
    const char* value;
    std::optional<SecureStoreKind> kind;
  };
  for (const Case& c : {Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"files", SecureStoreKind::files},
                        Case{" Secret-Service ", SecureStoreKind::secretService}}) {
    test::EnvGuard setting("MORVANTA_SECURE_STORE", c.value);
    EXPECT_EQ(forcedSecureStoreKind(), c.kind) << '"' << c.value << '"';
  }
  test::EnvGuard setting("MORVANTA_SECURE_STORE", " Keyring");
  try {
    forcedSecureStoreKind();
    FAIL() << "accepted";
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "MORVANTA_SECURE_STORE must be files or secret-service, or unset. It was \"keyring\".");
  }
}

TEST_F(SecureStoreChoice, WithoutASessionTheFilesAreChosenAndKept) {
  withoutSessionBus();
  EXPECT_TRUE(SecretServiceStorage::unreachableReason(std::chrono::milliseconds(500)).has_value());
  openSecureStore("ward-2", options())->write("device.id", "DEV");
  EXPECT_EQ(markedSecureStoreKind("ward-2", folder()), SecureStoreKind::files);
  EXPECT_EQ(files(), (std::set<std::string>{"ward-2.morvanta.store", "ward-2.morvanta.keys", "ward-2.device.id"}));
  EXPECT_EQ(openSecureStore("ward-2", options())->read("device.id"), "DEV");
}

TEST_F(SecureStoreChoice, ADeviceEnrolledOnFilesBeforeTheMarkerKeepsThem) {
  FileSecureStore("", folder()).write("device.id", "DEV");
  // Even where the keyring would answer, or the setting asks for it.
  EXPECT_EQ(openSecureStore("", options())->read("device.id"), "DEV");
  EXPECT_EQ(markedSecureStoreKind("", folder()), SecureStoreKind::files);
}

TEST_F(SecureStoreChoice, AKeyringThatIsGoneStopsTheStartInsteadOfFallingBackToFiles) {
  FileProtectedStorage(folder()).write("ward-2.morvanta.store", "secret-service\n");
  withoutSessionBus();
  try {
    openSecureStore("ward-2", options());
    FAIL() << "opened";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(),
                 "This device keeps its secrets in the desktop's keyring, and it cannot be reached: there is no "
                 "desktop session bus. Sign in to the desktop and unlock its keyring, then start Morvanta again.");
  }
  EXPECT_EQ(files(), std::set<std::string>{"ward-2.morvanta.store"});  // nothing enrolled afresh

  // Nor does the setting move a device's secrets.
  try {
    openSecureStore("ward-2", options(SecureStoreKind::files));
    FAIL() << "opened";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(),
                 "This device keeps its secrets in the desktop's keyring, but MORVANTA_SECURE_STORE asks for files. "
                 "Unset it, or wipe the device and enrol it again to move them.");
  }
}

TEST_F(SecureStoreChoice, WhereTheKeyringAnswersItIsChosenAndNoSecretIsAFile) {
  if (!test::KeyringSession::get().running()) {
    GTEST_SKIP() << "no keyring daemon could be started here: " << test::KeyringSession::get().failure();
  }
  const std::string instance = "choice-" + std::to_string(::getpid() % 10000);
  std::unique_ptr<SecureStore> store = openSecureStore(instance, options());
  store->write("device.seed", "the seed");
  EXPECT_EQ(markedSecureStoreKind(instance, folder()), SecureStoreKind::secretService);
  EXPECT_EQ(files(), std::set<std::string>{instance + ".morvanta.store"});
  EXPECT_EQ(openSecureStore(instance, options(SecureStoreKind::secretService))->read("device.seed"), "the seed");
  store->destroyAll();
  EXPECT_EQ(SecretServiceStorage(instance).read("device.seed"), std::nullopt);
}

}  // namespace
}  // namespace morvanta
