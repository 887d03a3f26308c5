/*
 * Pins the exact wording of the system screen: the one-line sync and LAN summaries, the rows of
 * the device card and the buttons under it. Each test fills a plain state struct, calls a
 * formatting function and compares whole strings, so a changed separator or row order fails here.
 * The structs are altered between expectations, so a check rests on the assignments above it. The
 * card takes the sync, LAN and update lines as finished strings.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "env_guard.h"
#include "shell/system_lines.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

TEST(SyncLine, TierAgeOutboxLevelAndDetail) {
  SyncState closed;
  EXPECT_EQ(syncLine(closed), "none yet · 0 waiting");

  // A staleness that is present but default still reads "none yet", and now adds its level, which
  // is red.
  SyncState never;
  never.staleness = Staleness{};
  never.outboxDepth = 3;
  EXPECT_EQ(syncLine(never), "none yet · 3 waiting · red");

  SyncState hub;
  hub.staleness = Staleness{StalenessLevel::green, SyncTier::hub, 2min, Instant{}, 0};
  EXPECT_EQ(syncLine(hub), "hub · 2 mins ago · 0 waiting · green");
  hub.staleness->tier = SyncTier::peer;
  hub.staleness->level = StalenessLevel::amber;
  hub.lastPassDetail = "the hub refused 2 events";
  EXPECT_EQ(syncLine(hub), "peer · 2 mins ago · 0 waiting · amber · the hub refused 2 events");
  // Level amber and the refusal detail carry over from the step above. An age of 30 seconds is
  // under a minute, so it reads "just now".
  hub.staleness->tier = SyncTier::cloud;
  hub.staleness->age = 30s;
  EXPECT_EQ(syncLine(hub), "cloud · just now · 0 waiting · amber · the hub refused 2 events");
}

TEST(LanLine, RoleServerHubAndDevices) {
  EXPECT_EQ(lanLine(LanState{}), "off");

  LanState station;
  station.failover = true;
  station.beacon = true;
  station.heardHubAddress = "192.0.2.10";
  station.devicesHeard = 3;
  EXPECT_EQ(lanLine(station), "station · no server · hub 192.0.2.10 · 3 device(s) heard");

  LanState standby = station;
  standby.assigned = AssignedRole::standby;
  standby.heardHubAddress.reset();
  EXPECT_EQ(lanLine(standby), "standby · no server · no hub heard · 3 device(s) heard");
  // The state still holds 3 devices heard, but without the beacon the line reports 0.
  standby.beacon = false;
  EXPECT_EQ(lanLine(standby), "standby · no server · no hub heard · 0 device(s) heard");

  // Copied from station, not from standby, so the beacon is still on and the 3 devices count
  // again.
  LanState hub = station;
  hub.assigned = AssignedRole::hub;
  hub.actingHub = true;
  hub.epoch = 4;
  hub.serverPort = 47443;
  hub.tlsMaterial = true;
  hub.heardHubAddress.reset();
  EXPECT_EQ(lanLine(hub), "acting hub (epoch 4) · serving on 47443 (mutual TLS) · no hub heard · 3 device(s) heard");
  // The epoch stays 4 in the state, yet it is shown only for an acting hub.
  hub.actingHub = false;
  hub.tlsMaterial = false;
  EXPECT_EQ(lanLine(hub), "hub · serving on 47443 (in the clear, no certificate held) · no hub heard · 3 device(s) heard");
}

TEST(SystemLines, TheDeviceCard) {
  // Times on the card are local. Lagos is one hour ahead of UTC, so 13:05Z reads 2:05 PM and
  // 07:30Z reads 8:30 AM.
  test::EnvGuard tz("TZ", "Africa/Lagos");
  SystemState s;
  s.dbFile = "/data/morvanta/morvanta.db";
  s.syncLine = "none yet · 0 waiting";
  s.lanLine = "off";
  s.updateLine = "not checked yet";
  // An empty state still gives nine rows, each with its own placeholder. The test instance row is
  // left out while no instance is named.
  const std::vector<SystemLine> bare = {
      {"Device", ""},
      {"Role", "station"},
      {"Capabilities", "none"},
      {"Lease", "no issuer · expires unknown"},
      {"Database", "closed"},
      {"Sync", "none yet · 0 waiting"},
      {"LAN", "off"},
      {"Update", "not checked yet"},
      {"Signed in", "nobody"},
  };
  EXPECT_EQ(systemLines(s), bare);

  s.deviceId = "DEV-1";
  s.role = "hub";
  s.capabilities = {"lab", "pharmacy"};
  s.leaseIssuer = "hub:DEV-0";
  s.leaseExpiry = parseTime("2026-03-07T13:05:00Z");
  s.databaseOpen = true;
  s.eventCount = 100000;
  s.signedInName = "Amara Obi";
  s.signedInRoles = {"nurse", "records"};
  s.signedInAt = parseTime("2026-03-07T07:30:00Z");
  s.instance = "ward-b";
  s.lanPort = 47500;
  const std::vector<SystemLine> lines = systemLines(s);
  // Stops the test on a wrong count, since the checks below index up to lines[9].
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].value, "DEV-1");
  EXPECT_EQ(lines[1].value, "hub");
  EXPECT_EQ(lines[2].value, "lab, pharmacy");
  EXPECT_EQ(lines[3].value, "hub:DEV-0 · expires 7 Mar 2026, 2:05 PM");
  EXPECT_EQ(lines[4].value, "open (encrypted), 100000 events, /data/morvanta/morvanta.db");
  EXPECT_EQ(lines[8].value, "Amara Obi (nurse, records) since 8:30 AM");
  EXPECT_EQ(lines[9], (SystemLine{"Test instance", "ward-b · LAN port 47500 · this is not a hospital installation"}));
}

TEST(SystemLines, InstallOnlyWithADownloadedInstallerAndTheTestEventOnlyForTests) {
  const auto labels = [](const std::vector<SystemButton>& buttons) {
    std::vector<std::string> out;
    for (const SystemButton& b : buttons) out.push_back(b.label);
    return out;
  };
  // The order matters too: the test event sits before the update check, and the install button
  // goes last.
  const std::vector<std::string> always = {"Refresh from cloud", "Renew lease", "Sync now", "Write a test event",
                                           "Check for updates"};
  EXPECT_EQ(labels(systemButtons(false, true)), always);
  std::vector<std::string> withInstall = always;
  withInstall.push_back("Install update and restart");
  EXPECT_EQ(labels(systemButtons(true, true)), withInstall);
  EXPECT_EQ(labels(systemButtons(true, false)),
            (std::vector<std::string>{"Refresh from cloud", "Renew lease", "Sync now", "Check for updates",
                                      "Install update and restart"}));
  EXPECT_TRUE(systemButtons(false, true).front().emphasised);
  EXPECT_FALSE(systemButtons(false, true)[1].emphasised);
}

}  // namespace
}  // namespace morvanta
