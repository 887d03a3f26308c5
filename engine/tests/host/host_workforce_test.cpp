#include "host/engine_host.h"
#include "host_fixture.h"
#include "workforce/workforce_service.h"

namespace morvanta {
namespace {

// The demo facility's workforce as a workstation receives it: every demo
// member on this week's roster with a badge, the enrolled machine an
// attendance point, and the code printed beside the password accepted there.
class HostWorkforce : public test::HostTest {};

TEST_F(HostWorkforce, TheDemoStaffHaveARosterAndABadgeThatScans) {
  cloud_.setDemo(true);
  const std::vector<devcloud::DevCloud::DemoMember> members = cloud_.seed();
  ASSERT_FALSE(members.empty());
  std::unique_ptr<EngineHost> host = boot();
  EnrolmentSnapshot s = run(host->enrol(cloud_.makePairingCode()));
  if (!host->isOpen()) run(host->poll());
  ASSERT_TRUE(host->isOpen()) << s.message.value_or("") << host->lastError().value_or("");
  std::optional<SyncPassResult> pass = run(host->syncNow());
  ASSERT_TRUE(pass) << host->lastError().value_or("");
  EXPECT_EQ(pass->rejected, 0);

  EngineDatabase& db = *host->services().database;
  WorkforceService& workforce = *host->services().workforce;
  for (const devcloud::DevCloud::DemoMember& m : members) {
    Statement days = db.prepare("SELECT COUNT(*) FROM roster_assignments WHERE user_id = ?");
    days.bind(1, m.userId);
    days.step();
    EXPECT_EQ(days.int64(0), 5) << m.name;
    days.reset();
    Statement badge = db.prepare("SELECT code_sha256 FROM staff_badges WHERE user_id = ?");
    badge.bind(1, m.userId);
    ASSERT_TRUE(badge.step()) << m.name;
    EXPECT_EQ(badge.text(0), WorkforceService::hashOf(m.badge));
    badge.reset();
  }
  ASSERT_TRUE(workforce.isAttendancePoint());
  const devcloud::DevCloud::DemoMember& nurse = members.at(2);
  const ScanResult r = workforce.scan(nurse.badge, std::nullopt);
  EXPECT_EQ(r.staffName, nurse.name);
  EXPECT_FALSE(r.duplicate);
  EXPECT_TRUE(r.firstToday);
  // Every role has its annual leave.
  EXPECT_GT(workforce.balance(nurse.userId, std::stoll(workforce.localDay(r.scanTime).substr(0, 4))).entitled, 0);
}

}  // namespace
}  // namespace morvanta
