#include <fstream>

#include "host/engine_host.h"
#include "host_fixture.h"

namespace morvanta {
namespace {

// A workstation from first start to a locked and unlocked session, against
// the devcloud on loopback: enrol, wait for approval, open the encrypted
// database, sync the seeded facility, sign its demo member in, lock, unlock
// with the PIN; and a second start that opens from the kept lease.
class HostEndToEnd : public test::HostTest {};

TEST_F(HostEndToEnd, EnrolApproveOpenSignInLockUnlock) {
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_.seed();
  ASSERT_FALSE(members.empty());
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_EQ(host->snapshot()->state, EnrolmentState::unenrolled);

  std::string code = cloud_.makePairingCode();
  EnrolmentSnapshot pending = run(host->enrol(code));
  ASSERT_EQ(pending.state, EnrolmentState::pending) << pending.message.value_or("");
  run(host->poll());  // not approved yet
  EXPECT_EQ(host->snapshot()->state, EnrolmentState::pending);
  EXPECT_FALSE(host->isOpen());

  cloud_.approve(*pending.deviceId, "station", devcloud::everyCapability());
  run(host->poll());
  ASSERT_TRUE(host->isOpen()) << host->lastError().value_or("");
  EXPECT_EQ(host->snapshot()->state, EnrolmentState::approved);

  // The file on disk is encrypted.
  std::ifstream file(host->dbFile(), std::ios::binary);
  std::string header(16, '\0');
  file.read(header.data(), 16);
  EXPECT_NE(header, std::string("SQLite format 3\0", 16));

  // The seeded facility arrives with the first pass: its branding, and the
  // demo member, who signs in.
  std::optional<SyncPassResult> pass = run(host->syncNow());
  ASSERT_TRUE(pass) << host->lastError().value_or("");
  EXPECT_EQ(pass->outcome, SyncOutcome::success);
  EXPECT_EQ(pass->rejected, 0);
  EXPECT_FALSE(host->lastError());
  EXPECT_EQ(host->branding().name, cloud_.facility()["name"]);
  const devcloud::DevCloud::DemoMember& member = members.front();
  AuthResult signedIn = run(host->services().auth->signIn(member.email, member.password));
  ASSERT_TRUE(signedIn.ok()) << signedIn.message;
  EXPECT_EQ(host->session()->displayName(), member.name);

  host->lockScreen();
  EXPECT_TRUE(host->lockRequested());
  EXPECT_FALSE(host->session());
  ASSERT_EQ(host->recentUsers().size(), 1u);

  AuthResult unlocked = run(host->services().auth->unlock(member.pin, host->recentUsers().front().userId));
  ASSERT_TRUE(unlocked.ok()) << unlocked.message;
  EXPECT_FALSE(host->lockRequested());
  EXPECT_EQ(host->session()->userId(), member.userId);
  host->writeTestEvent();
  const std::int64_t events = host->eventCount();
  const std::int64_t users = host->userCount();
  ASSERT_GT(users, 0);

  // The next start finds the device approved and opens from the kept lease.
  host.reset();
  std::unique_ptr<EngineHost> again = boot();
  ASSERT_TRUE(again->isOpen()) << again->lastError().value_or("");
  EXPECT_EQ(again->eventCount(), events);
  EXPECT_EQ(again->userCount(), users);
  EXPECT_FALSE(again->session());
}

}  // namespace
}  // namespace morvanta
