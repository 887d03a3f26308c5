// The shell's readings of a real host, on a closed and on an open engine.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "shell/dashboard.h"
#include "shell/drill_down.h"
#include "shell/system_lines.h"

namespace morvanta {
namespace {

class ShellHostTest : public test::HostTest {};

// A marker is returned for a missing label, so a line that is absent can't be mistaken for one
// whose value is blank.
std::string valueOf(const std::vector<SystemLine>& lines, const std::string& label) {
  for (const SystemLine& line : lines) {
    if (line.label == label) return line.value;
  }
  return "(absent)";
}

TEST_F(ShellHostTest, AClosedEngineReadsAsClosed) {
  std::unique_ptr<EngineHost> host = boot();
  ASSERT_FALSE(host->isOpen());
  const std::vector<SystemLine> lines = systemLines(systemStateOf(*host));
  EXPECT_EQ(valueOf(lines, "Database"), "closed");
  EXPECT_EQ(valueOf(lines, "LAN"), "off");
  EXPECT_EQ(valueOf(lines, "Sync"), "none yet · 0 waiting");
  EXPECT_EQ(valueOf(lines, "Capabilities"), "none");
  EXPECT_EQ(valueOf(lines, "Signed in"), "nobody");
  // The line appears when an instance name is set, as in the next test; an ordinary installation
  // must not show it.
  EXPECT_EQ(valueOf(lines, "Test instance"), "(absent)");

  const DashboardState state = dashboardStateOf(*host);
  // A closed database raises no exception of its own; it is the health row that reports it.
  EXPECT_TRUE(dashboardExceptions(state).empty());
  const std::vector<HealthRow> health = healthRows(state);
  EXPECT_EQ(health[1].text, "Closed");
  EXPECT_EQ(health[3].text, "LAN off");

  EXPECT_EQ(drillDown(*host, "sync").explanation, "The last 0 attempts to reach the hub, the cloud or a peer, newest first.");
  EXPECT_TRUE(drillDown(*host, "outbox").entries.empty());
  EXPECT_EQ(drillDown(*host, "database").explanation, "The local database is closed.");
}

TEST_F(ShellHostTest, AnOpenEngineShowsItsEventsOutboxAndLan) {
  // Set before the host is made, so that it starts under this name. The name is shown in lower
  // case.
  setEnv("MORVANTA_INSTANCE", "Ward-B");
  std::unique_ptr<EngineHost> host = approvedHost();
  // This one event is what the "1 waiting" and the single outbox entry below count.
  host->writeTestEvent();
  const std::vector<SystemLine> lines = systemLines(systemStateOf(*host));
  EXPECT_EQ(valueOf(lines, "Device"), host->snapshot()->deviceId.value_or("?"));
  EXPECT_EQ(valueOf(lines, "Role"), "station");
  // The expected count and path are read from the host, so the check doesn't depend on how many
  // events setting it up has written.
  EXPECT_EQ(valueOf(lines, "Database"), "open (encrypted), " + std::to_string(host->eventCount()) + " events, " +
                                            host->dbFile().string());
  // Just the start is compared, as the rest of the line depends on the machine and its network.
  EXPECT_TRUE(valueOf(lines, "LAN").starts_with("station · no server · ")) << valueOf(lines, "LAN");
  EXPECT_TRUE(valueOf(lines, "Sync").find(" · 1 waiting") != std::string::npos) << valueOf(lines, "Sync");
  EXPECT_EQ(valueOf(lines, "Test instance"), "ward-b · LAN port 47443 · this is not a hospital installation");

  const DrillDown outbox = drillDown(*host, "outbox");
  ASSERT_EQ(outbox.entries.size(), 1u);
  EXPECT_EQ(outbox.entries[0].title, "sim.ping · sim/" + machineName());
  EXPECT_EQ(outbox.entries[0].detail, "attempts 0");
  // Written by the real clock, so it can be checked for presence but not for a fixed value.
  EXPECT_TRUE(outbox.entries[0].time);

  const DashboardState state = dashboardStateOf(*host);
  EXPECT_TRUE(state.lan);
  EXPECT_EQ(healthRows(state)[1].text, "Healthy, " + std::to_string(host->eventCount()) + " events");
  // The first lease entry is the issuer, with "unknown" standing in when the snapshot has none.
  EXPECT_EQ(drillDown(*host, "lease").entries[0].detail, host->snapshot()->leaseIssuer.value_or("unknown"));
}

}  // namespace
}  // namespace morvanta
