#include "host/engine_host.h"
#include "host_fixture.h"
#include "keyring_session.h"
#include "secure_store/secure_store_choice.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// A workstation whose desktop runs a keyring keeps its secrets there: it
// enrols, signs a member in, and opens again from the keyring after a restart,
// while the secure-store folder holds only the marker that names the store.
class HostSecretService : public test::HostTest {
 protected:
  void SetUp() override {
    if (!test::KeyringSession::get().running()) {
      GTEST_SKIP() << "no keyring daemon could be started here: " << test::KeyringSession::get().failure();
    }
  }

  std::unique_ptr<EngineHost> bootOnKeyring() {
    HostPlatform keyring = platform();
    keyring.secureStore = [folder = dir_ / "store"](const std::string& instance) {
      return openSecureStore(instance, SecureStoreOptions{folder, std::nullopt, std::chrono::milliseconds(2000)});
    };
    return run(EngineHost::boot(io_.get_executor(), std::move(keyring)));
  }
};

TEST_F(HostSecretService, EnrolsSignsInAndReopensWithNoSecretInAFile) {
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_.seed();
  ASSERT_FALSE(members.empty());
  std::unique_ptr<EngineHost> host = bootOnKeyring();
  approve(*host);
  ASSERT_TRUE(run(host->syncNow()));
  const devcloud::DevCloud::DemoMember& member = members.front();
  ASSERT_TRUE(run(host->services().auth->signIn(member.email, member.password)).ok());
  host.reset();

  std::unique_ptr<EngineHost> again = bootOnKeyring();
  ASSERT_TRUE(again->isOpen()) << again->lastError().value_or("");
  AuthResult signedIn = run(again->services().auth->signIn(member.email, member.password));
  ASSERT_TRUE(signedIn.ok()) << signedIn.message;
  EXPECT_EQ(again->session()->userId(), member.userId);

  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(dir_ / "store")) stored.push_back(entry.path().filename().string());
  EXPECT_EQ(stored, std::vector<std::string>{"morvanta.store"});
  EXPECT_EQ(markedSecureStoreKind("", dir_ / "store"), SecureStoreKind::secretService);
  // Nor is any secret among the data folder's files.
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "data")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("device.") || name.starts_with("tls.") || name.starts_with("db.")) << name;
  }
}

}  // namespace
}  // namespace morvanta
