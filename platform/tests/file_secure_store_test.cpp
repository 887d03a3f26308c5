/*
 * Exercises the file-backed secure store in a folder inside a temporary directory. The tests write
 * through FileSecureStore, then look underneath with a FileProtectedStorage on the same folder or
 * with a plain directory listing. That shows the scoped names, the index, the file modes and what
 * a killed writer leaves behind. The storage underneath also serves to plant broken indexes.
 */
#include "secure_store/file_secure_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/errors.h"
#include "env_guard.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

class SecureStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "secure-store"; }
  // The storage as the store sees it, to read the scoped names directly.
  FileProtectedStorage& raw() {
    // Made on first use and then kept, so later calls in a test share one storage.
    if (!raw_) raw_ = std::make_unique<FileProtectedStorage>(folder());
    return *raw_;
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    // directory_iterator throws when the folder is missing, so call this only once the folder
    // exists.
    for (const auto& entry : fs::directory_iterator(folder())) names.insert(entry.path().filename().string());
    return names;
  }

  test::TempDir dir_;
  std::unique_ptr<FileProtectedStorage> raw_;
};

unsigned modeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("stat failed");
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100600 becomes 0600.
  return st.st_mode & 07777;
}

TEST_F(SecureStoreTest, ScopesKeysAndTheIndexByInstance) {
  FileSecureStore ward("ward-2", folder());
  FileSecureStore plain("", folder());
  ward.write("device.lease", "lease of ward-2");
  plain.write("device.lease", "lease of the default instance");

  EXPECT_EQ(raw().read("ward-2.device.lease"), "lease of ward-2");
  // The list holds the name without its prefix, because destroyAll scopes each name again; a
  // scoped name would get the prefix twice.
  EXPECT_EQ(raw().read("ward-2.morvanta.keys"), R"(["device.lease"])");
  EXPECT_EQ(raw().read("device.lease"), "lease of the default instance");
  EXPECT_EQ(raw().read("morvanta.keys"), R"(["device.lease"])");
  EXPECT_EQ(ward.read("device.lease"), "lease of ward-2");
  EXPECT_EQ(plain.read("device.lease"), "lease of the default instance");
  EXPECT_EQ(ward.read("device.seed"), std::nullopt);
}

TEST_F(SecureStoreTest, ListsEachKeyOnceInTheOrderOfItsFirstWrite) {
  FileSecureStore store("ward-2", folder());
  store.write("device.seed", "a");
  store.write("device.lease", "b");
  // This key is already listed, so only its value changes; the removal after it leaves the list
  // alone too.
  store.write("device.seed", "c");
  store.remove("device.lease");
  EXPECT_EQ(raw().read("ward-2.morvanta.keys"), R"(["device.seed","device.lease"])");
  EXPECT_EQ(store.read("device.seed"), "c");
  EXPECT_EQ(store.read("device.lease"), std::nullopt);
}

TEST_F(SecureStoreTest, DestroyAllRemovesOneInstanceAndLeavesTheOther) {
  FileSecureStore ward("ward-2", folder());
  FileSecureStore plain("", folder());
  for (const char* key : {"device.seed", "device.id", "device.lease", "db.wrapped_master_key", "tls.key_pem"}) {
    ward.write(key, std::string("ward-2 ") + key);
  }
  plain.write("device.seed", "default seed");
  plain.write("device.lease", "default lease");
  ward.remove("device.id");  // deleted before the wipe: no error

  ward.destroyAll();

  for (const char* key : {"device.seed", "device.id", "device.lease", "db.wrapped_master_key", "tls.key_pem"}) {
    EXPECT_EQ(ward.read(key), std::nullopt) << key;
  }
  // The listing covers the whole folder: no value or index of ward-2 is left, and the default
  // instance's unprefixed names remain.
  EXPECT_EQ(files(), (std::set<std::string>{"device.seed", "device.lease", "morvanta.keys"}));
  EXPECT_EQ(plain.read("device.seed"), "default seed");
  // With the index gone there are no names to walk, and removing an absent index raises nothing.
  EXPECT_NO_THROW(ward.destroyAll());

  // A wiped store starts a new index.
  ward.write("device.seed", "new");
  EXPECT_EQ(raw().read("ward-2.morvanta.keys"), R"(["device.seed"])");
}

TEST_F(SecureStoreTest, ListsAKeyBeforeItsValueSoAFailedIndexLeavesNoSecret) {
  FileSecureStore store("ward-2", folder());
  // The first text is not JSON at all; the others parse, but one is an object and one a list with
  // a number in it.
  for (const char* broken : {"not json", R"({"device.seed": 1})", R"(["device.seed", 3])"}) {
    raw().write("ward-2.morvanta.keys", broken);
    EXPECT_THROW(store.write("device.lease", "secret"), FormatError) << broken;
    // write reads the index before it stores anything, so the exception comes before the value is
    // in place.
    EXPECT_EQ(raw().read("ward-2.device.lease"), std::nullopt) << broken;
    EXPECT_THROW(store.destroyAll(), FormatError) << broken;
  }
}

TEST_F(SecureStoreTest, KeepsTheFolderAndEveryFileToTheUser) {
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::all);  // made earlier, too open
  // With a umask of 0 the modes come from what the store asks for alone. The umask belongs to the
  // whole process, so it is put back before the checks.
  mode_t old = ::umask(0);
  FileSecureStore store("ward-2", folder());
  store.write("device.seed", "seed");
  // Writing again covers replacing a file, which must end up with mode 0600 as well.
  store.write("device.seed", "seed again");
  ::umask(old);

  EXPECT_EQ(modeOf(folder()), 0700u);
  // The exact set also shows that neither write left a temporary file behind.
  EXPECT_EQ(files(), (std::set<std::string>{"ward-2.device.seed", "ward-2.morvanta.keys"}));
  for (const std::string& name : files()) EXPECT_EQ(modeOf(folder() / name), 0600u) << name;
}

TEST_F(SecureStoreTest, EveryKeyIsOneFileInsideTheFolder) {
  FileProtectedStorage& storage = raw();
  // Used unchanged as file names, some of these would leave the folder, need a subfolder or make a
  // hidden file.
  for (const char* key : {"../escape", "a/b", ".hidden", "x~tmp", "..", "ünïcode key"}) {
    storage.write(key, key);
    EXPECT_EQ(storage.read(key), key);
  }
  // Six files for six keys: no two keys share a name.
  EXPECT_EQ(files().size(), 6u);
  EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
  for (const std::string& name : files()) EXPECT_NE(name[0], '.') << name;
  EXPECT_THROW(storage.write("", "x"), ArgumentError);
}

// A writer killed at any moment leaves the old value or the new one whole.
TEST_F(SecureStoreTest, AWriterKilledMidWriteLeavesTheOldOrTheNewValue) {
  FileProtectedStorage& storage = raw();
  // 2 << 20 is 2,097,152 bytes, large enough for a kill to land inside a write. Each value repeats
  // one letter, so a mixture of the two matches neither.
  const std::string first(2 << 20, 'a');
  const std::string second(2 << 20, 'b');
  storage.write("device.lease", first);
  for (int round = 0; round < 40; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must not return into the test framework: it loops until killed, and if a write
      // throws it leaves through _exit, which the WIFSIGNALED check below reports.
      try {
        for (;;) {
          storage.write("device.lease", second);
          storage.write("device.lease", first);
        }
      } catch (...) {
      }
      ::_exit(1);
    }
    // The delay grows from 1,000 µs to 1,000 + 137 × 39 = 6,343 µs, so the kills fall at different
    // points of the writing.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + 137 * round));
    ::kill(child, SIGKILL);
    // Once waitpid returns the writer is gone, so the read below sees just what it left.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    std::optional<std::string> value = storage.read("device.lease");
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(*value == first || *value == second) << "torn value of " << value->size() << " bytes";
  }
  // Deleting the key also takes a temporary file a killed writer left.
  storage.remove("device.lease");
  EXPECT_TRUE(files().empty());
}

TEST_F(SecureStoreTest, DefaultFolderHonoursXdgConfigHome) {
  {
    test::EnvGuard config("XDG_CONFIG_HOME", dir_.path().c_str());
    EXPECT_EQ(FileProtectedStorage::defaultFolder(), dir_.path() / "morvanta" / "secure-store");
    FileSecureStore store("ward-2");
    store.write("device.id", "DEV");
    EXPECT_EQ(store.folder(), dir_.path() / "morvanta" / "secure-store");
    EXPECT_TRUE(fs::exists(dir_.path() / "morvanta" / "secure-store" / "ward-2.device.id"));
  }
  test::EnvGuard home("HOME", "/home/someone");
  // The XDG base directory rules treat an empty variable as unset and have relative paths ignored,
  // so both fall back to .config under HOME.
  for (const char* value : {"", "relative/config"}) {
    test::EnvGuard config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(FileProtectedStorage::defaultFolder(), fs::path("/home/someone/.config/morvanta/secure-store"));
  }
}

}  // namespace
}  // namespace morvanta
