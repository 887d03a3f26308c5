/*
 * Checks the dashboard's figures, exceptions, health rows and layout sums by passing in hand-built
 * state and comparing the values and texts that come back. The exception tests start from
 * healthy(), which raises no exception, and change a field or two, so a row that turns up can be
 * put down to that change. Times are offsets from kNow, and the tests that compare written local
 * times set TZ first. Tiles and rows are looked up by index, so their order is pinned along with
 * their wording.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "env_guard.h"
#include "shell/dashboard.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// 13:05 UTC is 2:05 PM in Lagos, one hour ahead, so 61 minutes earlier is written as 1:04 PM.
// Moving this instant would change the dates and times spelled out in the texts below.
const Instant kNow = parseTime("2026-03-07T13:05:00.000Z");

// A device whose every part is well: open, synced a minute ago via the hub,
// nothing waiting, no peers, no update, a lease a month ahead, plenty of room.
DashboardState healthy() {
  DashboardState s;
  s.now = kNow;
  s.databaseOpen = true;
  s.eventCount = 12;
  Staleness st;
  st.level = StalenessLevel::green;
  st.tier = SyncTier::hub;
  // The age and lastSync are separate fields that a caller must keep in step: the stale row takes
  // its wording from the age and its time from lastSync.
  st.age = 1min;
  st.lastSync = kNow - 1min;
  s.staleness = st;
  // A peer carrying this same id is taken to be the device itself and gets no "not seen" row.
  s.deviceId = "DEV-SELF";
  s.leaseExpiry = kNow + 720h;
  s.lan = true;
  s.heardHub = "DEV-HUB";
  // 8 GiB free of 16 GiB, which the storage row writes as "8.0 GB free (50%)".
  s.disk = DiskSpace{8589934592, 17179869184};
  return s;
}

// The last-seen time is passed as text, so a test can hand in one that does not parse. Without a
// host the rows name the peer by its id.
Peer peer(std::string id, std::string status, std::optional<std::string> seen, std::optional<std::string> host = {}) {
  Peer p;
  p.deviceId = std::move(id);
  p.role = "station";
  p.status = std::move(status);
  p.lastSeenAt = std::move(seen);
  p.hostname = std::move(host);
  return p;
}

TEST(DashboardFigures, ConstantsUntilARefreshHasCounted) {
  // Empty counts mean "not counted", which is kept apart from a count of zero: the lab tile shows
  // a dash and says where the figure can be had.
  const std::vector<KpiTile> first = dashboardFigures({});
  ASSERT_EQ(first.size(), 5u);
  const char* ids[] = {"kpi.patients", "kpi.revenue", "kpi.lab", "kpi.dispensed", "kpi.inpatients"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(first[i].id, ids[i]);
  EXPECT_EQ(first[2].value, "—");
  EXPECT_EQ(first[2].caption, "on a machine with the laboratory");
  EXPECT_EQ(first[3].caption, "on a machine with the pharmacy");
  EXPECT_EQ(first[4].caption, "on a machine with the wards");
  EXPECT_EQ(figureCardText(first[0]), (FigureCardText{"0", true, "no data yet"}));

  // The first three counts are lab, dispensed and inpatients. The zero for dispensed must come out
  // as "0" with its normal caption, because a counted nothing is a real figure.
  const std::vector<KpiTile> counted = dashboardFigures({7, 0, 3, {}, {}, {}, {}, {}});
  EXPECT_EQ(counted[2].value, "7");
  EXPECT_EQ(counted[2].caption, "released today");
  EXPECT_EQ(counted[3].value, "0");
  EXPECT_EQ(counted[3].caption, "handed over today");
  EXPECT_EQ(counted[4].value, "3");
  EXPECT_EQ(counted[4].caption, "on the wards now");
  EXPECT_EQ(counted[2].label, "Lab Tests Today");
  EXPECT_EQ(counted[2].colour, 0xFF7C3AEDu);
  EXPECT_EQ(counted[0], first[0]);  // the brief's two are the screen's to fill

  // Money is held in kobo, a hundredth of a naira, so 125000 is written ₦1,250.00. The flag that
  // was true beside "no data yet" turns false once the day's figure is there.
  const std::vector<KpiTile> day = withDayFigures(counted, DayFigures{12, 125000});
  EXPECT_EQ(figureCardText(day[0]), (FigureCardText{"12", false, "opened, waiting or seen"}));
  EXPECT_EQ(figureCardText(day[1]), (FigureCardText{"₦1,250.00", false, "billed, paid or not"}));
  EXPECT_EQ(day[0].label, "Visits Today");
  EXPECT_EQ(day[1].label, "Charges Today");
  // With no day figures the tiles come back unchanged, so the first two keep their "no data yet"
  // look.
  EXPECT_EQ(withDayFigures(counted, std::nullopt), counted);
}

TEST(DashboardExceptions, AHealthyDeviceHasNone) { EXPECT_TRUE(dashboardExceptions(healthy()).empty()); }

TEST(DashboardExceptions, SyncAndOutbox) {
  // The waiting-since time is written in local time, so the zone is fixed before any text is
  // compared.
  test::EnvGuard tz("TZ", "Africa/Lagos");
  DashboardState s = healthy();
  // The age is raised but lastSync stays a minute before kNow, which shows which field feeds which
  // part: the detail says 3 hours while the row's time is still kNow - 1min.
  s.staleness->level = StalenessLevel::red;
  s.staleness->age = 3h;
  s.staleness->tier = SyncTier::cloud;
  auto e = dashboardExceptions(s);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0], (ShellException{ExceptionSeverity::critical, "Sync stale", "last synced 3 hours ago via cloud", "sync",
                                  kNow - 1min}));

  s.staleness = Staleness{};  // red, never synced
  EXPECT_EQ(dashboardExceptions(s).at(0).detail, "this device has never synced");
  // A last sync with no tier set still gets a sentence, and the missing tier is written as
  // "alone".
  s.staleness->lastSync = kNow - 2h;
  s.staleness->age = 2h;
  EXPECT_EQ(dashboardExceptions(s).at(0).detail, "last synced 2 hours ago via alone");
  // The staleness is still red here, yet a closed database silences the row, since sync can't be
  // judged without it.
  s.databaseOpen = false;
  EXPECT_TRUE(dashboardExceptions(s).empty());

  // Start afresh, because the database was closed and the staleness replaced above; either would
  // blur what the outbox alone causes.
  s = healthy();
  s.outboxDepth = 1;
  s.oldestPendingAt = kNow - 60min;
  EXPECT_TRUE(dashboardExceptions(s).empty());  // the hour is strict
  s.oldestPendingAt = kNow - 61min;
  e = dashboardExceptions(s);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].severity, ExceptionSeverity::high);
  EXPECT_EQ(e[0].title, "Events waiting to leave");
  EXPECT_EQ(e[0].detail, "1 event has been waiting since 7 Mar 2026, 1:04 PM");
  EXPECT_EQ(e[0].time, kNow - 61min);
  // Both noun and verb follow the count: "1 event has" becomes "2 events have".
  s.outboxDepth = 2;
  EXPECT_EQ(dashboardExceptions(s).at(0).detail, "2 events have been waiting since 7 Mar 2026, 1:04 PM");
}

TEST(DashboardExceptions, PeersNotSeen) {
  DashboardState s = healthy();
  // Six peers give three rows, in the order listed. The device itself, the pending peer and the
  // one heard exactly 60 minutes ago drop out; DEV-A, DEV-D and DEV-E remain.
  s.peers = {
      peer("DEV-A", "approved", std::nullopt, "front-desk"),
      peer("DEV-SELF", "approved", std::nullopt),           // this device
      peer("DEV-B", "pending", std::nullopt),               // not approved
      peer("DEV-C", "approved", formatTime(kNow - 60min)),  // within the hour
      peer("DEV-D", "approved", formatTime(kNow - 61min)),
      peer("DEV-E", "approved", std::string("not a time")),
  };
  const auto e = dashboardExceptions(s);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], (ShellException{ExceptionSeverity::info, "Device not seen",
                                  "front-desk (station) has not been heard on this network", "peers", std::nullopt}));
  // The age is cut to whole hours, so 61 minutes reads as 1 hour. The name is the id because this
  // peer has no hostname.
  EXPECT_EQ(e[1].detail, "DEV-D (station) last heard 1 hour ago");
  EXPECT_EQ(e[1].time, kNow - 61min);
  // A last-seen text that does not parse counts as never heard, so it still raises a row instead
  // of failing.
  EXPECT_EQ(e[2].detail, "DEV-E (station) has not been heard on this network");
}

TEST(DashboardExceptions, UpdateAndLease) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  DashboardState s = healthy();
  s.updateLine = "version 0.2.0 (build 2) is available";
  s.lastUpdateCheckAt = kNow - 5min;
  // Up to date and unreachable both expect no row even though updateLine is filled in, so it is
  // the outcome, not the presence of a line, that decides.
  const std::pair<UpdateOutcome, std::optional<ExceptionSeverity>> updates[] = {
      {UpdateOutcome::upToDate, std::nullopt},
      {UpdateOutcome::available, ExceptionSeverity::high},
      {UpdateOutcome::forced, ExceptionSeverity::critical},
      {UpdateOutcome::unreachable, std::nullopt},
  };
  for (const auto& [outcome, severity] : updates) {
    s.updateOutcome = outcome;
    const auto e = dashboardExceptions(s);
    // An assertion, since e[0] is read below and would be out of range if the row were absent.
    ASSERT_EQ(e.size(), severity ? 1u : 0u);
    if (!severity) continue;
    EXPECT_EQ(e[0], (ShellException{*severity, "Update available", s.updateLine, "update", kNow - 5min}));
  }

  s = healthy();
  // The warning starts strictly below 72 hours: exactly 72 raises nothing, 71 does. Days are cut,
  // not rounded, so 71 hours (2.96 days) reads as 2 days, and the expiry, 12:05 UTC on 10 March,
  // is written as 1:05 PM.
  s.leaseExpiry = kNow + 72h;
  EXPECT_TRUE(dashboardExceptions(s).empty());
  s.leaseExpiry = kNow + 71h;
  auto e = dashboardExceptions(s);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].severity, ExceptionSeverity::high);
  EXPECT_EQ(e[0].title, "Lease expiring");
  EXPECT_EQ(e[0].detail,
            "this device's lease expires in 2 days (10 Mar 2026, 1:05 PM); it renews when the hub or the internet is "
            "reachable");
  // Once the expiry has passed, the same row turns critical and drops the countdown.
  s.leaseExpiry = kNow - 1h;
  e = dashboardExceptions(s);
  EXPECT_EQ(e.at(0).severity, ExceptionSeverity::critical);
  EXPECT_EQ(e[0].detail,
            "this device's lease expired (7 Mar 2026, 1:05 PM); it renews when the hub or the internet is reachable");
  EXPECT_EQ(e[0].time, kNow - 1h);
  // No known expiry is not treated as an expired lease.
  s.leaseExpiry.reset();
  EXPECT_TRUE(dashboardExceptions(s).empty());
}

TEST(DashboardHealth, RowsInOrder) {
  const auto rows = healthRows(healthy());
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (HealthRow{"Application", HealthStatus::ok, "Running v0.1.0+1", "application"}));
  EXPECT_EQ(rows[1], (HealthRow{"Database", HealthStatus::ok, "Healthy, 12 events", "database"}));
  EXPECT_EQ(rows[2], (HealthRow{"Cloud Sync", HealthStatus::ok, "Synced 1 min ago via the hub", "sync"}));
  EXPECT_EQ(rows[3], (HealthRow{"Hub Device", HealthStatus::ok, "Online (DEV-HUB)", "peers"}));
  EXPECT_EQ(rows[4], (HealthRow{"Storage", HealthStatus::ok, "8.0 GB free (50%)", "storage"}));
  EXPECT_EQ(rows[5], (HealthRow{"Last Backup", HealthStatus::muted, "Not yet; backups arrive with the cloud backup job",
                                "backup"}));

  // A default state stands for a device where nothing has started. What can't be known is muted
  // instead of critical; the closed database itself is the critical row.
  DashboardState closed;
  const auto shut = healthRows(closed);
  EXPECT_EQ(shut[1], (HealthRow{"Database", HealthStatus::critical, "Closed", "database"}));
  EXPECT_EQ(shut[2], (HealthRow{"Cloud Sync", HealthStatus::muted, "The database is not open.", "sync"}));
  EXPECT_EQ(shut[3], (HealthRow{"Hub Device", HealthStatus::muted, "LAN off", "peers"}));
  EXPECT_EQ(shut[4], (HealthRow{"Storage", HealthStatus::muted, "Unknown", "storage"}));

  DashboardState s = healthy();
  s.staleness->level = StalenessLevel::amber;
  EXPECT_EQ(healthRows(s)[2].status, HealthStatus::warning);
  s.staleness->level = StalenessLevel::red;
  EXPECT_EQ(healthRows(s)[2].status, HealthStatus::critical);
  // heardHub is still set from healthy(), so this also shows that acting as the hub takes
  // precedence over having heard one.
  s.actingHub = true;
  s.hubEpoch = 3;
  EXPECT_EQ(healthRows(s)[3], (HealthRow{"Hub Device", HealthStatus::ok, "This device is the hub (epoch 3)", "peers"}));
  s.actingHub = false;
  // With the LAN on, hearing no hub is a warning; with the LAN off, as above, the same row is
  // merely muted.
  s.heardHub.reset();
  EXPECT_EQ(healthRows(s)[3], (HealthRow{"Hub Device", HealthStatus::warning, "No hub heard on the network", "peers"}));
}

TEST(DashboardHealth, StorageThresholds) {
  struct Case {
    std::uint64_t free, total;
    HealthStatus status;
    const char* text;
  };
  // Below 512 MiB is critical, below 2 GiB a warning, and from 2 GiB up it is ok. The pairs one
  // byte apart sit on those edges; their text is the same because sizes are rounded to one
  // decimal. The percentage is written for the ok rows, and a total of 0 gives 0% instead of a
  // division by zero.
  const Case cases[] = {
      {536870911, 1073741824, HealthStatus::critical, "512.0 MB free; make room"},
      {536870912, 1073741824, HealthStatus::warning, "512.0 MB free"},
      {2147483647, 4294967296, HealthStatus::warning, "2.0 GB free"},
      {2147483648, 4294967296, HealthStatus::ok, "2.0 GB free (50%)"},
      {2147483648, 0, HealthStatus::ok, "2.0 GB free (0%)"},
      {2147483648, 5368709120, HealthStatus::ok, "2.0 GB free (40%)"},
      {2684354560, 3221225472, HealthStatus::ok, "2.5 GB free (83%)"},    // 83.3
      {2147483648, 3221225472, HealthStatus::ok, "2.0 GB free (67%)"},    // 66.7
      {2147483648, 17179869184, HealthStatus::ok, "2.0 GB free (13%)"},   // 12.5 goes up
  };
  for (const Case& c : cases) {
    DashboardState s = healthy();
    s.disk = DiskSpace{c.free, c.total};
    const HealthRow row = healthRows(s)[4];
    EXPECT_EQ(row.status, c.status) << c.free;
    EXPECT_EQ(row.text, c.text) << c.free;
  }
}

TEST(DashboardLayout, ColumnsPanelsAndTexts) {
  // Widths sit on both sides of each breakpoint: five columns from 1100, three from 700, two below
  // that. The panels go side by side from 900, so three columns occur with either panel layout.
  const std::tuple<int, int, bool> widths[] = {
      {1280, 5, true}, {1100, 5, true}, {1099, 3, true}, {900, 3, true},
      {899, 3, false}, {700, 3, false}, {699, 2, false}, {320, 2, false},
  };
  for (const auto& [width, columns, side] : widths) {
    EXPECT_EQ(figureColumns(width), columns) << width;
    EXPECT_EQ(panelsSideBySide(width), side) << width;
  }
  // The gap between tiles is 16, taken once fewer than there are columns, and the division is cut:
  // 1036 / 5 is 207.2 and gives 207. At 640 there are two columns, so (640 − 16) / 2 is 312.
  EXPECT_EQ(figureTileWidth(1100), 207);  // (1100 − 64) / 5
  EXPECT_EQ(figureTileWidth(700), 222);   // (700 − 32) / 3
  EXPECT_EQ(figureTileWidth(640), 312);

  EXPECT_EQ(overviewLine(""), "Here is today's overview of Your facility.");
  EXPECT_EQ(overviewLine("St. Luke's Hospital"), "Here is today's overview of St. Luke's Hospital.");
  // No quote gives no text at all, so the caller can tell it from a quote to show.
  EXPECT_EQ(quoteCardText(std::nullopt), std::nullopt);
  EXPECT_EQ(quoteCardText("Care first"), "\"Care first\"");

  // The offset falls back to 60 when the setting is absent, is text, or is far out of range. Zero
  // and negative offsets are real values and must pass through.
  EXPECT_EQ(facilityUtcOffsetMinutes(Json::object()), 60);
  EXPECT_EQ(facilityUtcOffsetMinutes(Json{{"utc_offset_minutes", 0}}), 0);
  EXPECT_EQ(facilityUtcOffsetMinutes(Json{{"utc_offset_minutes", -300}}), -300);
  EXPECT_EQ(facilityUtcOffsetMinutes(Json{{"utc_offset_minutes", "120"}}), 60);
  EXPECT_EQ(facilityUtcOffsetMinutes(Json{{"utc_offset_minutes", 100000}}), 60);
  EXPECT_EQ(figureLabelOf("kpi.lab"), "Lab Tests Today");
  // An id that is not a figure has no label; a caller has to supply its own title.
  EXPECT_EQ(figureLabelOf("lab.critical"), std::nullopt);
}

}  // namespace
}  // namespace morvanta
