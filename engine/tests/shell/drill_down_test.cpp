/*
 * Checks what opens behind a dashboard row or figure: drillDownOf takes an id and a DrillSources
 * holding already gathered facts, and returns a title, an explanation, entries and a text for when
 * there are none. The ids for sync, outbox, peers, update, lease, database, storage, application
 * and backup have their own wording, and other ids share a fallback. Within a test the same
 * sources are filled step by step, so a later expectation builds on what was set before it.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "env_guard.h"
#include "shell/drill_down.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// 13:05 UTC, which the lease entry writes as 2:05 PM in Lagos.
const Instant kAt = parseTime("2026-03-07T13:05:00.000Z");

// The build number also ends the version text, so build 4 is listed as 0.2.0+4. The size of 1536
// bytes is 1.5 × 1024, written as 1.5 KB.
ReleaseManifest manifest(std::int64_t build, std::string notes) {
  return ReleaseManifest(Json{{"type", "release_manifest"}, {"version", "0.2.0+" + std::to_string(build)},
                              {"build", build}, {"size", 1536}, {"notes", std::move(notes)}, {"sha256", ""},
                              {"url", ""}, {"channel", "stable"}});
}

TEST(DrillDown, SyncPassesAndOutbox) {
  DrillSources s;
  DrillDown sync = drillDownOf("sync", s);
  EXPECT_EQ(sync.title, "Sync passes");
  // The number in the sentence is the count of log rows given, so it reads 0 here and 2 once two
  // are added.
  EXPECT_EQ(sync.explanation, "The last 0 attempts to reach the hub, the cloud or a peer, newest first.");
  EXPECT_TRUE(sync.entries.empty());
  EXPECT_EQ(sync.emptyText, "No sync pass has run yet.");

  // After the outcome come pushed, pulled and milliseconds: 3, 5 and 42. The second row has an
  // error, which becomes its detail, and a time that does not parse, which leaves the entry
  // without a time but still listed.
  s.syncLog = {{"01A", "hub", "success", 3, 5, 42, std::nullopt, formatTime(kAt)},
               {"01B", "cloud", "failed", 0, 0, 9, "TLS handshake failed", "garbled"}};
  sync = drillDownOf("sync", s);
  EXPECT_EQ(sync.explanation, "The last 2 attempts to reach the hub, the cloud or a peer, newest first.");
  ASSERT_EQ(sync.entries.size(), 2u);
  EXPECT_EQ(sync.entries[0], (DrillEntry{"hub · success · pushed 3, pulled 5 in 42 ms", "", kAt}));
  EXPECT_EQ(sync.entries[1], (DrillEntry{"cloud · failed · pushed 0, pulled 0 in 9 ms", "TLS handshake failed",
                                         std::nullopt}));

  DrillDown outbox = drillDownOf("outbox", s);
  EXPECT_EQ(outbox.title, "Outbox");
  EXPECT_EQ(outbox.explanation,
            "Events written on this device that have not yet been accepted by the hub or the cloud, oldest first.");
  EXPECT_EQ(outbox.emptyText, "Every event has left this device.");
  // The second row has no event type, so its title falls back to the event id and the row is not
  // lost. A last error is added after the attempt count; without one the count stands alone.
  s.outbox = {{"01EV", 0, std::nullopt, formatTime(kAt), "sim.ping", "sim/front-desk"},
              {"01GONE", 3, "refused by the hub", formatTime(kAt + 1min), std::nullopt, ""}};
  outbox = drillDownOf("outbox", s);
  ASSERT_EQ(outbox.entries.size(), 2u);
  EXPECT_EQ(outbox.entries[0], (DrillEntry{"sim.ping · sim/front-desk", "attempts 0", kAt}));
  EXPECT_EQ(outbox.entries[1], (DrillEntry{"01GONE", "attempts 3 · refused by the hub", kAt + 1min}));
}

TEST(DrillDown, Peers) {
  DrillSources s;
  EXPECT_EQ(drillDownOf("peers", s).emptyText, "No other device has been approved for this facility yet.");
  // A peer with nothing optional set: the id serves as the title, and the detail drops the missing
  // parts together with their separators. The second peer is a copy with the gaps filled, so the
  // two entries show both ends.
  Peer bare;
  bare.deviceId = "DEV-A";
  bare.role = "station";
  bare.status = "approved";
  Peer full = bare;
  full.deviceId = "DEV-B";
  full.role = "hub";
  full.hostname = "ward-2";
  full.lastKnownAddress = "192.0.2.7";
  full.capabilities = "lab,pharmacy";
  full.lastSeenAt = formatTime(kAt);
  s.peers = {bare, full};
  const DrillDown d = drillDownOf("peers", s);
  EXPECT_EQ(d.title, "Devices");
  EXPECT_EQ(d.explanation, "Every device of the facility this device knows, from the peer directory.");
  ASSERT_EQ(d.entries.size(), 2u);
  EXPECT_EQ(d.entries[0], (DrillEntry{"DEV-A · station · approved", "DEV-A", std::nullopt}));
  EXPECT_EQ(d.entries[1], (DrillEntry{"ward-2 · hub · approved", "DEV-B · 192.0.2.7 · lab,pharmacy", kAt}));
}

TEST(DrillDown, UpdateLeaseDatabase) {
  // The lease expiry is written in local time further down, so the zone is set before it is
  // compared.
  test::EnvGuard tz("TZ", "Africa/Lagos");
  DrillSources s;
  s.updateLine = "not checked yet";
  DrillDown update = drillDownOf("update", s);
  EXPECT_EQ(update.title, "Update");
  EXPECT_EQ(update.explanation, "not checked yet");
  // The installed build is listed even before any update check has been made.
  EXPECT_EQ(update.entries, (std::vector<DrillEntry>{{"Installed build 1", "version 0.1.0+1", std::nullopt}}));

  // A manifest of the installed build is still listed.
  s.manifest = manifest(1, "");
  s.lastUpdateCheckAt = kAt;
  update = drillDownOf("update", s);
  // The manifest and the check time each add a row after the installed build, in that order.
  ASSERT_EQ(update.entries.size(), 3u);
  EXPECT_EQ(update.entries[1], (DrillEntry{"Available: version 0.2.0+1 (build 1)", "stable channel · 1.5 KB",
                                           std::nullopt}));
  EXPECT_EQ(update.entries[2], (DrillEntry{"Last check", "", kAt}));
  // Release notes are appended to the detail when there are some; the empty notes above left no
  // trailing separator.
  s.manifest = manifest(4, "Faster sign-in");
  EXPECT_EQ(drillDownOf("update", s).entries[1].detail, "stable channel · 1.5 KB · Faster sign-in");

  DrillDown lease = drillDownOf("lease", s);
  EXPECT_EQ(lease.title, "Lease");
  EXPECT_EQ(lease.explanation,
            "This device opens its records only while its lease is valid. Without one, nothing on it can be read.");
  // A lease with no known facts still lists four rows. Issuer and expiry say "unknown", the role
  // comes from the default in DrillSources, and no capabilities leaves that detail blank.
  EXPECT_EQ(lease.entries, (std::vector<DrillEntry>{{"Issuer", "unknown", std::nullopt},
                                                    {"Expires", "unknown", std::nullopt},
                                                    {"Role", "station", std::nullopt},
                                                    {"Capabilities", "", std::nullopt}}));
  s.leaseIssuer = "cloud";
  s.leaseExpiry = kAt;
  s.role = "hub";
  s.capabilities = {"lab", "pharmacy"};
  lease = drillDownOf("lease", s);
  // The expiry is given twice, as written text in the detail and as the entry's time.
  EXPECT_EQ(lease.entries, (std::vector<DrillEntry>{{"Issuer", "cloud", std::nullopt},
                                                    {"Expires", "7 Mar 2026, 2:05 PM", kAt},
                                                    {"Role", "hub", std::nullopt},
                                                    {"Capabilities", "lab, pharmacy", std::nullopt}}));

  s.dbFile = "/data/morvanta/morvanta.db";
  s.eventCount = 120;
  s.outboxDepth = 4;
  // The counts and file are already filled in, so this shows that databaseOpen alone chooses
  // between the two explanations.
  DrillDown db = drillDownOf("database", s);
  EXPECT_EQ(db.explanation, "The local database is closed.");
  s.databaseOpen = true;
  db = drillDownOf("database", s);
  EXPECT_EQ(db.explanation, "Encrypted on disk, opened with a key this device unwraps at sign-in.");
  EXPECT_EQ(db.entries, (std::vector<DrillEntry>{{"File", "/data/morvanta/morvanta.db", std::nullopt},
                                                 {"Events", "120", std::nullopt},
                                                 {"Outbox", "4 pending", std::nullopt}}));
}

TEST(DrillDown, StorageApplicationBackupAndAnyOtherId) {
  DrillSources s;
  s.dataFolder = "/data/morvanta";
  DrillDown storage = drillDownOf("storage", s);
  EXPECT_EQ(storage.title, "Storage");
  EXPECT_EQ(storage.explanation, "The volume that holds /data/morvanta.");
  // Without a disk reading there are no entries and the empty text explains why; the figures are
  // not shown as zero.
  EXPECT_TRUE(storage.entries.empty());
  EXPECT_EQ(storage.emptyText, "Free space could not be read.");
  // Sizes step by 1024: 1024 bytes is 1.0 KB and 1048576 bytes is 1.0 MB.
  s.disk = DiskSpace{1024, 1048576};
  EXPECT_EQ(drillDownOf("storage", s).entries, (std::vector<DrillEntry>{{"Free", "1.0 KB", std::nullopt},
                                                                        {"Total", "1.0 MB", std::nullopt}}));

  s.hostName = "front-desk";
  s.osVersion = "Linux 6.1";
  DrillDown app = drillDownOf("application", s);
  EXPECT_EQ(app.explanation, "Morvanta v0.1.0+1 on front-desk.");
  // The device id was never set, and its row is kept with a blank detail.
  EXPECT_EQ(app.entries, (std::vector<DrillEntry>{{"Device", "", std::nullopt},
                                                  {"Operating system", "Linux 6.1", std::nullopt},
                                                  {"Data directory", "/data/morvanta", std::nullopt}}));

  const DrillDown backup = drillDownOf("backup", s);
  EXPECT_EQ(backup, (DrillDown{"Backups", "Backups are encrypted before they leave this device.", {},
                               "No backup has run yet."}));

  // Shared by both ids below. The first is a known figure and takes that figure's label as its
  // title; the second has no label, so the raw id is shown instead. Neither is treated as an
  // error.
  const char* const other = "No events yet. This figure fills as its module lands in Phase 2 and after.";
  EXPECT_EQ(drillDownOf("kpi.lab", s),
            (DrillDown{"Lab Tests Today", "Every figure opens into the records it is the sum of.", {}, other}));
  EXPECT_EQ(drillDownOf("lab.critical", s),
            (DrillDown{"lab.critical", "Every figure opens into the records it is the sum of.", {}, other}));
}

}  // namespace
}  // namespace morvanta
