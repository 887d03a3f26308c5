/*
 * Drives an engine host through its life on one device: boot, approval, opening, sign-in, locking,
 * closing, reopening and wiping. The fixture supplies the test cloud, the event loop and temporary
 * folders; tests change the cloud's answers or delays, run a host coroutine to its end, then look
 * at the services, the stored events and the files. Opening builds the services over the database
 * and closing drops them, so a pointer or reference taken from services() holds only until the
 * next closing. Time is moved by teaching the clock a new offset instead of waiting. The last test
 * calls the wipe function directly, without a host.
 */
#include "host/engine_host.h"

#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/errors.h"
#include "core/format.h"
#include "visits/local_day.h"
#include "host_fixture.h"
#include "staff_events.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds what the host tests share on top of HostTest. The helpers that use services() need an open
// engine, because those pointers are null while the host is closed.
class EngineHostTest : public test::HostTest {
 protected:
  // Counts listener calls, and only for hosts passed through watched(). Tests compare it with a
  // value taken just before the step under test.
  int notified = 0;

  // The listener captures the fixture, which outlives the host held in the test body. Wrapping an
  // already approved host starts the count after its enrolment, so those notifications are not in
  // it.
  std::unique_ptr<EngineHost> watched(std::unique_ptr<EngineHost> host) {
    host->listen([this] { ++notified; });
    return host;
  }

  // Runs the sign-in coroutine to completion with the demo member's password. The member must have
  // been added through the portal first, and the caller checks the result, since a refusal comes
  // back as a value.
  AuthResult signIn(EngineHost& host) { return run(host.services().auth->signIn("ada@demo.ng", "correct horse")); }

  // The sign-outs this device recorded, as (user, reason).
  std::vector<std::pair<std::string, std::string>> signOuts(EngineHost& host) {
    std::vector<std::pair<std::string, std::string>> out;
    // Reads the event log itself, not the host's state, so it shows what was recorded for good.
    // Ordering by device_seq puts the newest sign-out last, which is why callers look at back().
    Statement s = host.services().database->prepare(
        "SELECT payload FROM events WHERE event_type = 'device.auth_signed_out' ORDER BY device_seq");
    while (s.step()) {
      Json p = Json::parse(s.text(0));
      out.emplace_back(p["user_id"], p["reason"]);
    }
    return out;
  }

  // Opens again from the kept lease after the engine was closed.
  void reopen(EngineHost& host) {
    // An ASSERT inside a helper leaves only the helper: the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE(run(host.openIfAllowed())) << host.lastError().value_or("");
  }

  test::Portal portal;
};

TEST_F(EngineHostTest, BootMakesTheInstanceFolderAndClearsTmp) {
  // The padding and the capital are deliberate: " Ward-2 " must come out as "ward-2", both as the
  // instance name and in the folder morvanta-ward-2, and " 50000 " as the number 50000.
  setEnv("MORVANTA_INSTANCE", " Ward-2 ");
  setEnv("MORVANTA_LAN_PORT", " 50000 ");
  const fs::path folder = dir_ / "data" / "morvanta-ward-2";
  // The leftover file is planted before the boot, so the missing tmp folder afterwards shows that
  // booting removed it, contents and all.
  fs::create_directories(folder / "tmp" / "opened");
  std::ofstream(folder / "tmp" / "opened" / "scan.pdf") << "x";

  std::unique_ptr<EngineHost> host = boot();
  EXPECT_EQ(host->dataFolder(), folder);
  EXPECT_EQ(host->instance(), "ward-2");
  EXPECT_EQ(host->lanPort(), 50000);
  EXPECT_FALSE(fs::exists(folder / "tmp"));
  ASSERT_TRUE(host->snapshot());
  EXPECT_EQ(host->snapshot()->state, EnrolmentState::unenrolled);
  EXPECT_FALSE(host->isOpen());
  // The device key is kept under the instance's scope.
  EXPECT_TRUE(FileSecureStore("ward-2", dir_ / "store").read(SecureKeys::kDeviceSeed));
  EXPECT_FALSE(FileSecureStore("", dir_ / "store").read(SecureKeys::kDeviceSeed));
}

TEST_F(EngineHostTest, BadEnvironmentStopsTheBootBeforeAnythingIsMade) {
  {
    // Each bad value sits in its own scope, so that the next boot is refused for its own variable
    // and not for the one before.
    test::EnvGuard env("MORVANTA_INSTANCE", "-ward");
    EXPECT_THROW(boot(), ArgumentError);
    // The missing data folder shows that the instance name is checked before any folder is
    // created.
    EXPECT_FALSE(fs::exists(dir_ / "data"));
  }
  {
    test::EnvGuard env("MORVANTA_LAN_PORT", "80");
    EXPECT_THROW(boot(), ArgumentError);
  }
  test::EnvGuard env("MORVANTA_LAN_DOMAIN", "lan..example.org");
  EXPECT_THROW(boot(), ArgumentError);
}

TEST_F(EngineHostTest, OpensOnlyWithTheKeyAndLearnsTheFacilityOnce) {
  std::unique_ptr<EngineHost> host = watched(boot());
  // An unenrolled device is turned down locally: the answer is false and the cloud receives no
  // bootstrap request.
  EXPECT_FALSE(run(host->openIfAllowed()));
  EXPECT_FALSE(host->isOpen());
  EXPECT_EQ(requestsTo("/bootstrap"), 0);

  // Approval also opens the engine, which is why one bootstrap request has been made and the
  // services exist without a separate call to openIfAllowed.
  approve(*host);
  EXPECT_EQ(host->snapshot()->state, EnrolmentState::approved);
  EXPECT_EQ(requestsTo("/bootstrap"), 1);
  const Json facility = cloud_.facility();
  EXPECT_EQ(host->cloudDeviceId(), facility["cloud_device_id"].get<std::string>());
  EXPECT_EQ(host->services().database->setting("facility.prefix"), "MDH");
  ASSERT_NE(host->services().numberBlocks.get(), nullptr);
  // The number blocks were given the prefix learned.
  host->services().numberBlocks->addBlock("receipt", 1, 10, "cloud");
  EXPECT_EQ(host->services().numberBlocks->reserve("receipt").number, "MDH-R-000001");
  EXPECT_NE(host->services().controlPlane.get(), nullptr);
  EXPECT_NE(host->services().auth.get(), nullptr);
  EXPECT_NE(host->idleLock(), nullptr);
  EXPECT_FALSE(host->lastError());

  // Already open: nothing is rebuilt.
  EngineDatabase* db = host->services().database.get();
  // The same database address afterwards means that the open engine was kept. The listener is
  // still told once, even though nothing was rebuilt.
  const int before = notified;
  EXPECT_TRUE(run(host->openIfAllowed()));
  EXPECT_EQ(host->services().database.get(), db);
  EXPECT_EQ(notified, before + 1);

  // Both engine settings known: a reopening asks the cloud nothing.
  run(host->onLocked());
  EXPECT_FALSE(host->isOpen());
  reopen(*host);
  EXPECT_EQ(requestsTo("/bootstrap"), 1);
}

// Each optional field of the bootstrap answer is taken on its own: a missing, null or wrongly
// typed field leaves the opening to succeed and the known cloud device id in place.
TEST_F(EngineHostTest, BootstrapAnswersTeachOnlyWhatTheyCarry) {
  std::unique_ptr<EngineHost> host = approvedHost();
  const std::optional<std::string> known = host->cloudDeviceId();
  ASSERT_TRUE(known);

  struct Case {
    Json facility;
    std::string prefix;  // stored afterwards; "" for none
  };
  // " ab " is trimmed and put in capitals, giving "AB". Three spaces trim to nothing and 7 is not
  // text, so in both cases no prefix is stored.
  const Case cases[] = {
      {{{"prefix", " ab "}}, "AB"},                 // no cloud device id: the known one stays
      {{{"prefix", "   "}, {"cloud_device_id", nullptr}}, ""},
      {{{"prefix", 7}}, ""},
  };
  for (const Case& c : cases) {
    // With the prefix and the device id both stored, a reopening would not ask the cloud at all,
    // and the prepared answer would go unused. The row must be deleted before onLocked, which
    // drops the database.
    host->services().database->exec("DELETE FROM settings WHERE key = 'facility.prefix'");
    run(host->onLocked());
    bootstrapAnswer_ = [&c](const devcloud::HttpRequest&) { return test::jsonAnswer({{"facility", c.facility}}); };
    reopen(*host);
    EXPECT_EQ(host->services().database->setting("facility.prefix").value_or(""), c.prefix) << c.facility.dump();
    EXPECT_EQ(host->cloudDeviceId(), known) << c.facility.dump();
    EXPECT_EQ(host->services().database->setting("facility.cloud_device_id"), known);
  }

  // A refusal or a malformed answer is passed over: the engine opens.
  for (const Answer& answer : {Answer([](const devcloud::HttpRequest&) { return test::jsonAnswer({{"x", 1}}); }),
                               Answer([](const devcloud::HttpRequest&) {
                                 devcloud::HttpResponse r = test::jsonAnswer(
                                     {{"error", "not_approved"}, {"message", "No."}, {"server_time", nullptr}});
                                 r.result(boost::beast::http::status::forbidden);
                                 return r;
                               })}) {
    // The last case above stored no prefix, so each reopening here asks the cloud again without
    // another delete.
    run(host->onLocked());
    bootstrapAnswer_ = answer;
    reopen(*host);
    EXPECT_EQ(host->cloudDeviceId(), known);
  }
}

TEST_F(EngineHostTest, TheLocalFeedActsAsHubOnADeviceEnrolledAsHub) {
  for (const char* role : {"station", "standby", "hub"}) {
    // The instance name decides the data folder and the key's scope, so each role enrols as a new
    // device instead of reopening the previous one's data.
    setEnv("MORVANTA_INSTANCE", role);  // a device of its own each
    useFreeLanPort();
    std::unique_ptr<EngineHost> host = boot();
    approve(*host, devcloud::everyCapability(), role);
    ASSERT_NE(host->services().feed.get(), nullptr);
    // Only "hub" makes the feed act as hub; a standby is enrolled like a station in this respect.
    EXPECT_EQ(host->services().feed->actingHub(), std::string(role) == "hub") << role;
  }
}

TEST_F(EngineHostTest, ADamagedDatabaseLeavesTheEngineClosedUntilALaterOpening) {
  std::unique_ptr<EngineHost> host = approvedHost();
  run(host->onLocked());
  // SQLite can read pages from a write-ahead log left beside the file, which could hide the
  // damage. Removing a companion that does not exist is no error.
  for (const char* companion : {"-wal", "-shm"}) fs::remove(host->dbFile().string() + companion);
  std::ofstream(host->dbFile(), std::ios::trunc) << std::string(8192, 'x');

  EXPECT_FALSE(run(host->openIfAllowed()));
  EXPECT_FALSE(host->isOpen());
  // The failed opening leaves no half-built services behind, only the error text for the user.
  EXPECT_EQ(host->services().events.get(), nullptr);
  ASSERT_TRUE(host->lastError());
  EXPECT_TRUE(host->lastError()->starts_with("The local database could not be opened: ")) << *host->lastError();

  // Without the damaged file the same host opens again, so a failure does not bar later attempts
  // and no new boot is needed.
  fs::remove(host->dbFile());
  reopen(*host);
}

TEST_F(EngineHostTest, ClosingDropsTheEngineAndKeepsWhatSurvives) {
  std::unique_ptr<EngineHost> host = approvedHost();
  // Billing is built over the chart of accounts.
  ASSERT_NE(host->services().billing.get(), nullptr);
  // Reads the ledger through the open engine, since closing drops both services.
  EXPECT_FALSE(host->services().ledger->accounts().empty());
  portal.addDemoMember(*host->services().events);
  ASSERT_TRUE(signIn(*host).ok());
  ASSERT_TRUE(run(host->syncNow()));
  ASSERT_TRUE(host->staleness());
  host->showLock();
  host->writeTestEvent();
  const std::int64_t events = host->eventCount();
  const std::optional<std::string> cloudId = host->cloudDeviceId();
  host->lockScreen();  // lockRequested stays true until closing
  ASSERT_TRUE(signIn(*host).ok());

  // A lapsed lease: the tick locks the device and the host closes.
  host->clock().learnOffset(host->clock().deviceNow() + std::chrono::hours(24 * 8), host->clock().deviceNow());
  run(host->tick());
  EXPECT_EQ(host->snapshot()->state, EnrolmentState::locked);
  EXPECT_FALSE(host->isOpen());
  EXPECT_EQ(host->services().database.get(), nullptr);
  EXPECT_EQ(host->services().events.get(), nullptr);
  EXPECT_EQ(host->services().numberBlocks.get(), nullptr);
  EXPECT_EQ(host->services().blobs.get(), nullptr);
  EXPECT_EQ(host->services().feed.get(), nullptr);
  EXPECT_EQ(host->services().ledger.get(), nullptr);
  EXPECT_EQ(host->services().billing.get(), nullptr);
  EXPECT_EQ(host->services().sync.get(), nullptr);
  // The staleness goes with the sync service, while the last pass, the event count and the cloud
  // device id are still answered with the database closed.
  EXPECT_FALSE(host->staleness());
  EXPECT_TRUE(host->lastPass());
  EXPECT_EQ(host->services().controlPlane.get(), nullptr);
  EXPECT_EQ(host->services().auth.get(), nullptr);
  EXPECT_EQ(host->idleLock(), nullptr);
  EXPECT_FALSE(host->session());
  EXPECT_FALSE(host->lockRequested());
  EXPECT_EQ(host->eventCount(), events);
  EXPECT_EQ(host->cloudDeviceId(), cloudId);
  EXPECT_EQ(host->branding(), FacilityBranding{});
  run(host->onLocked());  // closing again does no harm

  // The lease is renewed from the cloud, which also sets the clock right.
  run(host->renew());
  ASSERT_TRUE(host->isOpen()) << host->snapshot()->message.value_or("");
  // Two sessions ended here: lockScreen closed the first with the reason "user", and the closing
  // of the engine ended the second with "device". Both were written before the database was
  // dropped, so the reopened log has them.
  EXPECT_EQ(signOuts(*host), (std::vector<std::pair<std::string, std::string>>{
                                 {"U-ADA", "user"}, {"U-ADA", "device"}}));
}

TEST_F(EngineHostTest, SessionListenerArmsTheIdleLockAndClearsTheLockRequest) {
  // The listener is attached after the approval, so the comparisons below start from an engine
  // that is already open.
  std::unique_ptr<EngineHost> host = watched(approvedHost());
  portal.addDemoMember(*host->services().events);
  EXPECT_FALSE(host->idleLock()->armed());  // nobody signed in
  EXPECT_FALSE(host->permissions().allows("consulting.note.write"));

  host->showLock();
  EXPECT_TRUE(host->lockRequested());
  int before = notified;
  ASSERT_TRUE(signIn(*host).ok());
  EXPECT_GT(notified, before);
  EXPECT_FALSE(host->lockRequested());
  EXPECT_TRUE(host->idleLock()->armed());
  EXPECT_TRUE(host->permissions().allows("consulting.note.write"));
  EXPECT_EQ(host->session()->userId(), "U-ADA");

  // Left alone past the facility's time-out: locked with the reason "idle".
  host->clock().learnOffset(host->clock().deviceNow() + 6min, host->clock().deviceNow());
  before = notified;
  // tickIdle compares the engine's clock with the last activity, so the six-minute jump is enough
  // and the test does not sleep.
  host->tickIdle();
  EXPECT_GT(notified, before);
  EXPECT_TRUE(host->lockRequested());
  EXPECT_FALSE(host->session());
  EXPECT_FALSE(host->idleLock()->armed());
  EXPECT_EQ(signOuts(*host).back(), (std::pair<std::string, std::string>{"U-ADA", "idle"}));

  host->showLogin();
  EXPECT_FALSE(host->lockRequested());
  // Equal readings bring the offset back to about zero, so the next session does not start on the
  // shifted clock.
  host->clock().learnOffset(host->clock().deviceNow(), host->clock().deviceNow());
  ASSERT_TRUE(signIn(*host).ok());
  host->showLock();
  host->signOutUser();
  // Signing out asks for the login screen, not the lock screen, so it withdraws the request that
  // showLock has just made.
  EXPECT_FALSE(host->lockRequested());
  EXPECT_FALSE(host->session());
  EXPECT_EQ(signOuts(*host).back(), (std::pair<std::string, std::string>{"U-ADA", "user"}));
}

TEST_F(EngineHostTest, BreakGlassGrantsEndWithTheSession) {
  std::unique_ptr<EngineHost> host = approvedHost();
  portal.addDemoMember(*host->services().events);
  // Runs one round: a fresh session, a grant, then the given way of ending the session. The login
  // screen and the clock are reset first, so that a round does not depend on how the one before it
  // ended.
  auto grantThenEnd = [&](const std::string& how, const std::function<void()>& end) {
    SCOPED_TRACE(how);
    host->showLogin();
    host->clock().learnOffset(host->clock().deviceNow(), host->clock().deviceNow());
    ASSERT_TRUE(signIn(*host).ok());
    // This reference outlives the session because none of the three endings closes the engine. An
    // ending that did close it would leave the reference dangling at the last check.
    ClinicalService& clinical = *host->services().clinical;
    clinical.breakGlass("P-1", host->session()->actor(), "Emergency");
    ASSERT_TRUE(clinical.hasBreakGlass("U-ADA", "P-1"));
    end();
    EXPECT_FALSE(host->session());
    EXPECT_FALSE(clinical.hasBreakGlass("U-ADA", "P-1"));
  };
  grantThenEnd("sign-out", [&] { host->signOutUser(); });
  grantThenEnd("lock", [&] { host->lockScreen(); });
  grantThenEnd("idle lock", [&] {
    host->clock().learnOffset(host->clock().deviceNow() + 6min, host->clock().deviceNow());
    host->tickIdle();
  });
}

TEST_F(EngineHostTest, CapabilityChangesReopenTheEngineWithTheirNotice) {
  std::unique_ptr<EngineHost> host = approvedHost();
  const std::string id = *host->snapshot()->deviceId;
  portal.addDemoMember(*host->services().events);

  struct Case {
    CapabilitySet capabilities;
    bool signedIn;
    std::optional<std::string> notice;
  };
  // The rows build on each other, so their order matters. The second is compared with the first
  // and differs by the ward alone, hence "added Wards and admissions". The last two change
  // capabilities with nobody signed in, so there is no one to tell and no notice.
  const Case cases[] = {
      {{Capability::consulting, Capability::lab, Capability::pharmacy}, true,
       "The administrator took Administration, Finance, Radiology, Reception, Telemedicine, Theatre and Wards and "
       "admissions off this machine, so what only that could open has been removed from it. Sign in again."},
      {{Capability::consulting, Capability::lab, Capability::pharmacy, Capability::ward}, true,
       "The administrator added Wards and admissions to this machine. Sign in again to pick it up."},
      {{Capability::consulting, Capability::lab}, false, std::nullopt},
      {{Capability::consulting, Capability::lab, Capability::finance}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.signedIn) {
      ASSERT_TRUE(signIn(*host).ok());
    }
    cloud_.approve(id, "station", c.capabilities);
    // The change is made in the cloud only; the poll finds it, closes the engine and opens it
    // again before returning, so the pending flags are already cleared below.
    run(host->poll());
    ASSERT_TRUE(host->isOpen()) << c.capabilities.toString();
    if (c.signedIn) {
      // Signed out by the closing before the new opening.
      EXPECT_EQ(signOuts(*host).back(), (std::pair<std::string, std::string>{"U-ADA", "device"}));
    }
    EXPECT_EQ(host->snapshot()->capabilities, c.capabilities);
    EXPECT_FALSE(host->session());
    EXPECT_FALSE(host->reopenPending());
    EXPECT_FALSE(host->pendingNotice());
    EXPECT_EQ(host->signInNotice(), c.notice) << c.capabilities.toString();
    // Cleared by hand so that a notice seen in the next round must come from that round's change.
    host->clearSignInNotice();
    EXPECT_FALSE(host->signInNotice());
  }
}

TEST_F(EngineHostTest, CallbacksAndQueriesWhileClosedDoNothing) {
  std::unique_ptr<EngineHost> host = watched(boot());
  // With no engine open there is nothing to reopen, so neither callback may leave a pending flag
  // or notice that a later opening would act on.
  run(host->onCapabilitiesReduced({Capability::lab}));
  run(host->onCapabilitiesExpanded({Capability::lab}));
  EXPECT_FALSE(host->reopenPending());
  EXPECT_FALSE(host->pendingNotice());
  EXPECT_EQ(notified, 0);

  host->touch();
  host->tickIdle();
  host->writeTestEvent();
  host->refreshFacility();
  host->refreshSyncState();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(host->userCount(), 0);
  EXPECT_TRUE(host->recentUsers().empty());
  EXPECT_FALSE(host->eventById("01J00000000000000000000000"));
  EXPECT_TRUE(host->pendingOutbox().empty());
  EXPECT_TRUE(host->recentSyncLog().empty());
  EXPECT_TRUE(host->diskSpace());
  EXPECT_FALSE(host->lastError());
  // The refusal arrives as text to show to the user, not as an exception, even though there is no
  // auth service to ask.
  EXPECT_EQ(run(host->confirmWitness("U-ADA", "2468")), "Sign in first.");

  // Lock requests still reach the root screen.
  host->lockScreen("idle");
  EXPECT_TRUE(host->lockRequested());
  host->signOutUser();
  EXPECT_FALSE(host->lockRequested());
  // One notification from lockScreen and one from signOutUser; everything before them was silent.
  EXPECT_EQ(notified, 2);
}

TEST_F(EngineHostTest, QueriesAndTheTestEvent) {
  std::unique_ptr<EngineHost> host = approvedHost();
  portal.addDemoMember(*host->services().events);
  EXPECT_EQ(host->userCount(), 1);
  ASSERT_TRUE(signIn(*host).ok());
  ASSERT_EQ(host->recentUsers().size(), 1u);
  EXPECT_EQ(host->recentUsers().front().displayName, "Ada Obi");
  // An empty optional means that the witness was accepted; a wrong PIN gives back a message.
  EXPECT_EQ(run(host->confirmWitness("U-ADA", "2468")), std::nullopt);
  EXPECT_NE(run(host->confirmWitness("U-ADA", "1111")), std::nullopt);

  const std::int64_t before = host->eventCount();
  host->writeTestEvent();
  EXPECT_FALSE(host->lastError());
  EXPECT_GT(host->eventCount(), before);
  std::vector<OutboxRow> pending = host->pendingOutbox();
  ASSERT_FALSE(pending.empty());
  // The outbox is listed oldest first, so its last row is the test event just written.
  std::optional<EventRow> ping = host->eventById(pending.back().eventId);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->eventType, "sim.ping");
  EXPECT_EQ(ping->aggregateId, machineName());
  // The event is credited to "system" even though a member is signed in.
  EXPECT_EQ(ping->actorUserId, "system");
  // The two agree only while fewer than a hundred events wait, since pendingOutbox is cut at 100
  // rows.
  EXPECT_EQ(host->outboxDepth(), static_cast<std::int64_t>(pending.size()));
  EXPECT_TRUE(host->oldestPendingAt());

  // The sync log newest first, at most 50; the peers as the last refresh found them.
  for (int i = 0; i < 60; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-03-07T10:%02d:00.000Z", i);
    SyncLog::insert(*host->services().database,
                    SyncLogRow{"L" + std::to_string(i), "cloud", "success", 0, 0, 5, {}, at});
  }
  std::vector<SyncLogRow> log = host->recentSyncLog();
  ASSERT_EQ(log.size(), 50u);
  EXPECT_EQ(log.front().id, "L59");
  EXPECT_EQ(log.back().id, "L10");
  // Written straight to the table, the peer stays unseen until refreshSyncState, because peers()
  // answers from the list kept by the last refresh.
  host->services().database->exec("INSERT INTO peers (device_id, role) VALUES ('D-OTHER', 'standby')");
  EXPECT_TRUE(host->peers().empty());
  host->refreshSyncState();
  ASSERT_EQ(host->peers().size(), 1u);
  EXPECT_EQ(host->peers().front().role, "standby");

  for (int i = 0; i < 250; ++i) host->writeTestEvent();
  pending = host->pendingOutbox();
  ASSERT_EQ(pending.size(), 100u);
  EXPECT_LE(pending.front().createdAt, pending.back().createdAt);
  // The cut keeps the oldest rows: the device's very first event is still at the front after 250
  // more, so what has waited longest is not pushed out of view.
  EXPECT_EQ(host->eventById(pending.front().eventId)->deviceSeq, 1);
}

TEST_F(EngineHostTest, TheFacilityRefreshReadsSettingsAndBranding) {
  std::unique_ptr<EngineHost> host = approvedHost();
  // Only the address is kept, to see whether the refresh builds a new lock when the time-out stays
  // the same.
  const IdleLock* first = host->idleLock();
  EXPECT_EQ(host->services().theatre->utcOffsetMinutes(), 60);  // before the settings are read
  EXPECT_EQ(host->services().finance->utcOffsetMinutes(), 60);
  portal.send(*host->services().events, "facility.settings_changed",
              {{"settings", {{"idle_lock_minutes", 5}, {"pin_length", 6}, {"utc_offset_minutes", 120}}}}, "facility");
  const Bytes logo{0x89, 'P', 'N', 'G'};
  const std::string logoBlob = host->services().blobs->put(logo, "image/png").sha256;
  portal.send(*host->services().events, "facility.branding_changed",
              {{"branding",
                {{"name", "Lagos General"}, {"short_name", "LG"}, {"primary_colour", "#22c55e"},
                 {"logo_blob", logoBlob}}}},
              "facility");
  host->refreshFacility();
  EXPECT_EQ(host->idleLock(), first);  // same time-out: kept
  EXPECT_EQ(host->pinLength(), 6);
  EXPECT_EQ(host->branding().shortName, "LG");
  // The colour is stored with full opacity in the top byte: "#22c55e" becomes 0xFF followed by
  // 22C55E.
  EXPECT_EQ(host->branding().primaryColour, 0xFF22C55Eu);
  EXPECT_EQ(host->branding().logo, logo);
  EXPECT_EQ(host->services().billing->utcOffsetMinutes(), 120);
  EXPECT_EQ(host->services().ledger->utcOffsetMinutes(), 120);
  EXPECT_EQ(host->services().visits->utcOffsetMinutes(), 120);
  EXPECT_EQ(host->services().theatre->utcOffsetMinutes(), 120);
  EXPECT_EQ(host->services().registry->utcOffsetMinutes(), 120);
  EXPECT_EQ(facilityUtcOffset(), 120);  // the screens' times follow it

  // An offset given as text changes no offset.
  portal.send(*host->services().events, "facility.settings_changed",
              {{"settings", {{"idle_lock_minutes", 10}, {"utc_offset_minutes", "60"}}}}, "facility");
  portal.send(*host->services().events, "facility.branding_changed", {{"branding", {{"name", 5}}}}, "facility");
  host->refreshFacility();
  // The new time-out of ten minutes is in force although the same refresh reports an error, so a
  // bad value does not hold back the good ones beside it.
  EXPECT_EQ(host->idleLock()->timeout(), std::chrono::minutes(10));
  EXPECT_EQ(host->services().billing->utcOffsetMinutes(), 120);
  EXPECT_EQ(host->services().visits->utcOffsetMinutes(), 120);
  EXPECT_EQ(facilityUtcOffset(), 120);
  ASSERT_TRUE(host->lastError());
  EXPECT_TRUE(host->lastError()->starts_with("The facility settings could not be read: "));
  EXPECT_EQ(host->branding().shortName, "LG");  // the previous branding stays
}

TEST_F(EngineHostTest, EveryServiceReadsTheFacilityOffsetAlike) {
  setFacilityUtcOffset(std::nullopt);  // another test's facility may have set it
  std::unique_ptr<EngineHost> host = approvedHost();
  const EngineServices& open = host->services();
  ASSERT_NE(open.reports, nullptr);
  EXPECT_EQ(open.reports->utcOffsetMinutes(), 60);  // before the settings are read
  // This event creates the settings row. The UPDATE in the loop would otherwise match no row and
  // change nothing.
  portal.send(*open.events, "facility.settings_changed", {{"settings", {{"idle_lock_minutes", 10}}}}, "facility");
  // Each setting in turn, as the settings row holds it (a fraction cannot
  // come in an event, but a row may hold one); one out of bounds or not a
  // whole number keeps the offset the one before it set.
  const std::vector<std::pair<std::string, int>> cases = {
      {"\"60\"", 60},  {"60.5", 60},           {"-300", -300},  {"99999", 99999},
      {"100000", 99999}, {"-100000", 99999},     {"1000000000000", 99999}, {"18446744073709551615", 99999},
      {"null", 99999},   {"-99999", -99999},     {"60", 60},
  };
  const Instant at = parseTime("2026-03-07T12:00:00.000Z");
  // The cases run in order and carry the offset along: after -300, 99999 is taken as the highest
  // allowed value, and 100000 then leaves it at 99999. The largest unsigned 64-bit number would
  // turn into -1 if it were merely cast to signed. The final 60 also puts the process-wide offset
  // back to 60.
  for (const auto& [setting, offset] : cases) {
    open.database->prepare("UPDATE facility_settings SET settings = ?")
        .bind(1, "{\"utc_offset_minutes\": " + setting + "}")
        .run();
    host->refreshFacility();
    // The expected midnight is worked out apart from the services. For -300, noon UTC is 07:00
    // local on 7 March, so the day starts at 05:00 UTC. For 99999, which is 69 days, 10 hours and
    // 39 minutes, the local day is 15 May and starts at 13:21 UTC on 6 March.
    const std::string day = localDayOf(at, offset);
    const std::string start = formatTime(Instant(*parseDay(day)) - std::chrono::minutes(offset));
    EXPECT_EQ(open.billing->utcOffsetMinutes(), offset) << setting;
    EXPECT_EQ(open.ledger->utcOffsetMinutes(), offset) << setting;
    EXPECT_EQ(open.reports->utcOffsetMinutes(), offset) << setting;
    EXPECT_EQ(open.visits->utcOffsetMinutes(), offset) << setting;
    for (int other : {open.clinical->utcOffsetMinutes(), open.lab->utcOffsetMinutes(),
                      open.pharmacy->utcOffsetMinutes(), open.theatre->utcOffsetMinutes(), open.maternity->utcOffsetMinutes(),
                      open.hmo->utcOffsetMinutes(), open.immunisation->utcOffsetMinutes(),
                      open.documentModels->utcOffsetMinutes(), open.finance->utcOffsetMinutes()}) {
      EXPECT_EQ(other, offset) << setting;
    }
    EXPECT_EQ(open.registers->utcOffsetMinutes(), offset) << setting;
    EXPECT_EQ(facilityUtcOffset(), offset) << setting;
    // The same local day, and the same midnight, in billing, the reports and the visits.
    EXPECT_EQ(open.billing->startOfLocalDay(at), start) << setting;
    EXPECT_EQ(open.visits->startOfLocalDay(at), start) << setting;
    EXPECT_EQ(open.reports->startOfLocalDay(day), start) << setting;
  }
}

TEST_F(EngineHostTest, TwoOpeningsAtOnceOpenTheDatabaseOnce) {
  std::unique_ptr<EngineHost> host = approvedHost();
  // With the prefix gone the next opening must ask the cloud, and the delayed answer keeps it
  // suspended long enough for the second call to arrive.
  host->services().database->exec("DELETE FROM settings WHERE key = 'facility.prefix'");
  run(host->onLocked());
  bootstrapDelay_ = 200ms;
  const int asked = requestsTo("/bootstrap");

  std::vector<bool> results, servicesBuilt;
  auto opening = [&]() -> Task<void> {
    bool open = co_await host->openIfAllowed();
    results.push_back(open);
    // Noted at the moment each call returns: the second caller must not be told "open" before the
    // services are built.
    servicesBuilt.push_back(host->services().numberBlocks.get() != nullptr);
  };
  auto both = [&]() -> Task<void> {
    boost::asio::co_spawn(io_, opening(), boost::asio::detached);
    co_await opening();
    // The first may finish after this one; wait for it on the loop.
    while (results.size() < 2) {
      co_await pause(10ms);
    }
  };
  run(both());
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  EXPECT_EQ(servicesBuilt, (std::vector<bool>{true, true}));
  // One request for two calls: the second joined the opening in progress instead of starting its
  // own.
  EXPECT_EQ(requestsTo("/bootstrap"), asked + 1);
}

TEST_F(EngineHostTest, ClosingWhileTheCloudIsAskedAbandonsTheOpening) {
  std::unique_ptr<EngineHost> host = approvedHost();
  host->services().database->exec("DELETE FROM settings WHERE key = 'facility.prefix'");
  run(host->onLocked());
  bootstrapDelay_ = 200ms;

  std::optional<bool> opened;
  auto scenario = [&]() -> Task<void> {
    boost::asio::co_spawn(io_, [&]() -> Task<void> { opened = co_await host->openIfAllowed(); }, boost::asio::detached);
    // After 50 of the 200 milliseconds the opening is still waiting for the cloud, so the closing
    // falls in the middle of it.
    co_await pause(50ms);
    co_await host->onLocked();
    // The detached coroutine writes to locals of this test, so the scenario must not end before it
    // has finished.
    while (!opened) {
      co_await pause(10ms);
    }
  };
  run(scenario());
  // This demands a finished call that answered false; an optional still empty would not compare
  // equal to false.
  EXPECT_EQ(opened, false);
  EXPECT_FALSE(host->isOpen());
  EXPECT_EQ(host->services().numberBlocks.get(), nullptr);
}

TEST_F(EngineHostTest, TheLeaseCheckDoesNotWaitForAPollInFlight) {
  std::unique_ptr<EngineHost> host = approvedHost();
  bool polled = false;
  // Starts as true, so a scenario that never reaches the check fails instead of passing unnoticed.
  bool openWhileChecked = true;
  statusDelay_ = 300ms;
  auto scenario = [&]() -> Task<void> {
    boost::asio::co_spawn(io_, [&]() -> Task<void> {
      co_await host->poll();
      polled = true;
    }, boost::asio::detached);
    co_await pause(50ms);
    // The lease lapses while the poll still waits for its 300-millisecond answer, so the tick has
    // to lock on its own.
    host->clock().learnOffset(host->clock().deviceNow() + std::chrono::hours(24 * 8), host->clock().deviceNow());
    co_await host->tick();
    // Taken right after the tick. If the tick had waited for the poll, polled would be true here
    // and the expectation would fail.
    openWhileChecked = host->isOpen() || polled;
    while (!polled) {
      co_await pause(10ms);
    }
  };
  run(scenario());
  EXPECT_FALSE(openWhileChecked);
  // The status answer set the clock right and brought the lease again.
  EXPECT_TRUE(host->isOpen());
}

TEST_F(EngineHostTest, AWipeRemovesTheDatabaseFilesAttachmentsAndUpdates) {
  std::unique_ptr<EngineHost> host = watched(approvedHost());
  const fs::path folder = host->dataFolder();
  const Bytes scan{'s', 'c', 'a', 'n'};
  ASSERT_TRUE(host->services().blobs->put(scan, "image/jpeg").sha256.size() == 64);
  run(host->onLocked());
  ASSERT_TRUE(fs::exists(folder / "blobs"));
  // Hard links keep the files' contents visible after the wipe deletes them.
  fs::remove(host->dbFile().string() + "-shm");
  {
    // 100 MiB of a non-zero byte, so that any part the wipe did not overwrite can be told from
    // zeros.
    std::ofstream db(host->dbFile(), std::ios::binary | std::ios::trunc);
    const std::string block(1 << 20, '\xAB');
    for (int i = 0; i < 100; ++i) db << block;
    std::ofstream(host->dbFile().string() + "-wal", std::ios::binary | std::ios::trunc) << std::string(5000, 'w');
  }
  // The links lie outside the data folder, so deleting the folder's names leaves them, and they
  // show what was written to the files before the deletion.
  fs::create_hard_link(host->dbFile(), dir_ / "db.link");
  fs::create_hard_link(host->dbFile().string() + "-wal", dir_ / "wal.link");
  fs::create_directories(folder / "tmp");
  std::ofstream(folder / "tmp" / "opened.pdf") << "letter";
  fs::create_directories(folder / "updates");
  std::ofstream(folder / "updates" / "morvanta-setup-2.exe") << "installer";

  const int before = notified;
  run(host->onWipe());
  EXPECT_EQ(notified, before + 1);
  for (const char* name : {"morvanta.db", "morvanta.db-wal", "morvanta.db-shm", "morvanta.db-journal", "blobs",
                           "tmp", "updates"}) {
    EXPECT_FALSE(fs::exists(folder / name)) << name;
  }
  // The 100 MiB file has been cut to 64 MiB, and what remains must be all zeros. The 5000-byte log
  // is under that size and keeps its length.
  EXPECT_EQ(fs::file_size(dir_ / "db.link"), 64u << 20);
  std::ifstream zeros(dir_ / "db.link", std::ios::binary);
  // Filled with the old byte beforehand, so bytes that were not read cannot pass for zeros.
  std::string content(64u << 20, '\xAB');
  zeros.read(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_EQ(zeros.gcount(), static_cast<std::streamsize>(content.size()));
  EXPECT_EQ(content.find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(fs::file_size(dir_ / "wal.link"), 5000u);
}

// Checks the order of the wipe: the database file is already gone when the failure is thrown, and
// the attachments, which come later, are untouched.
TEST(WipeDataFolder, AFileThatCannotBeDeletedStopsTheWipe) {
  test::TempDir dir;
  std::ofstream(dir / "morvanta.db") << "db";
  // A folder in a file's place cannot be removed as a file.
  fs::create_directories(dir / "morvanta.db-wal" / "inner");
  fs::create_directories(dir / "blobs");
  EXPECT_THROW(wipeDataFolder(dir.path()), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "morvanta.db"));
  EXPECT_TRUE(fs::exists(dir / "blobs"));
}

}  // namespace
}  // namespace morvanta
