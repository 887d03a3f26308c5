// The sync pass against tiers scripted by the test, over a real encrypted
// database, event store, blob store and number blocks.
#include "sync/sync_engine.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>

#include "core/errors.h"
#include "core/yield_to_loop.h"
#include "run_task.h"
#include "scripted_target.h"
#include "sync_support.h"

namespace morvanta {
namespace {

using C = Capability;
using test::Author;
using test::ScriptedTarget;

// Holds all ten capabilities, which hides no department slice. The gap tests depend on it: a
// device that sees everything can demand unbroken sequences, while one with fewer capabilities
// expects holes where events were passed over.
const CapabilitySet kEvery{C::reception, C::consulting, C::lab,     C::radiology, C::pharmacy,
                           C::ward,      C::theatre,    C::finance, C::admin,     C::telemedicine};

// The seed is fixed, so each call yields the same key, and what one call signs verifies against
// the directory built from another.
SigningKey platformKey() { return SigningKey::fromSeed("enrol-1", Bytes(32, 9)); }

KeyDirectory platformKeys() {
  Json doc = {{"keys", Json::array({{{"kid", "enrol-1"}, {"public_key", platformKey().verifyingKey().publicKeyBase64()}}})}};
  return KeyDirectory::fromDocument(doc);
}

// The author's certificate as the platform signs it.
DeviceCertificate certified(const Author& author) {
  return DeviceCertificate(platformKey().signDocument(author.certificate()));
}

// The part of a sync log row that a test can predict. The start time is left out and checked
// separately, and the defaulted comparison lets whole lists of rows be compared at once.
struct Row {
  std::string tier;
  std::string outcome;
  std::int64_t pushed;
  std::int64_t pulled;
  std::optional<std::string> detail;
  bool operator==(const Row&) const = default;
};

// Lets a failed comparison print the rows in readable form.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.tier << "/" << r.outcome << " pushed " << r.pushed << " pulled " << r.pulled << " detail "
            << r.detail.value_or("(none)");
}

// By default a page carries no cursors and is the last one, so a pull that gets it does not ask
// again.
PullResult pageOf(std::vector<EventEnvelope> events, std::map<std::string, std::int64_t> cursors = {},
                  bool more = false) {
  PullResult page;
  page.events = std::move(events);
  page.cursors = std::move(cursors);
  page.more = more;
  return page;
}

// Runs a real engine for device ST-A against scripted targets. A test scripts its targets, builds
// the engine with engine(), runs pass(), and then reads the result back from the database through
// rows(), outbox() and stored().
class SyncEngineTest : public ::testing::Test {
 protected:
  // Gives the fixture's cloud author the platform key, so that the events it signs are accepted as
  // the cloud's own.
  SyncEngineTest() : f("ST-A") { f.cloud.key = platformKey(); }

  std::shared_ptr<ScriptedTarget> target(SyncTier tier) { return std::make_shared<ScriptedTarget>(tier); }

  // Replaces the engine but keeps the database, so a second call in one test acts like reopening
  // the device with other targets, capabilities or role. A reference from an earlier call is dead
  // after that; the targets stay alive through the test's own pointers.
  SyncEngine& engine(std::vector<std::shared_ptr<ScriptedTarget>> targets, CapabilitySet capabilities = kEvery,
                     bool actingHub = false) {
    SyncEngine::Targets list(targets.begin(), targets.end());
    engine_ = std::make_unique<SyncEngine>(&blobs, *f.engine.db, *f.engine.store, f.engine.clock, platformKeys(),
                                           test::kCloudDevice, capabilities, std::move(list), &numbers, actingHub);
    return *engine_;
  }
  SyncPassResult pass() { return test::runTask(io, engine_->runOnce()); }

  // Appended events enter the outbox as pending, numbered from 1 in this device's sequence, so the
  // element at index i of a first batch has sequence i + 1.
  std::vector<EventEnvelope> appendOwn(int count, const std::string& type = "patient.registered") {
    std::vector<NewEvent> batch;
    for (int i = 0; i < count; ++i) batch.push_back(test::newEvent(type, "P-" + std::to_string(i)));
    return f.engine.store->append(batch, Actor::system());
  }

  // Oldest first.
  std::vector<Row> rows() {
    std::vector<Row> out;
    std::vector<SyncLogRow> latest = SyncLog::latest(*f.engine.db, 50);
    // The log hands out its newest row first, so it is walked backwards to give the order in which
    // the pass wrote the rows.
    for (auto it = latest.rbegin(); it != latest.rend(); ++it) {
      out.push_back({it->tier, it->outcome, it->pushed, it->pulled, it->detail});
    }
    return out;
  }
  // Folds an outbox row into status/attempts/last error, with a dash for no error:
  // pending/1/sequence_gap is an event refused once and due to be tried again.
  std::string outbox(const std::string& eventId) {
    Statement s = f.engine.db->prepareOnce(
        "SELECT status || '/' || attempt_count || '/' || COALESCE(last_error, '-') FROM outbox WHERE event_id = ?");
    s.bind(1, eventId);
    return s.step() ? s.text(0) : "(no row)";
  }
  bool stored(const std::string& eventId) {
    Statement s = f.engine.db->prepareOnce("SELECT 1 FROM events WHERE event_id = ?");
    s.bind(1, eventId);
    return s.step();
  }
  // Fills every series but the ones named, so that only those ask for blocks.
  void fillSeriesBut(const std::set<std::string>& except = {}) {
    for (const std::string& s : SyncEngine::series()) {
      // An untouched block of 1000 numbers is far above the level at which the engine asks for
      // more, so a filled series stays quiet during the pass.
      if (!except.contains(s)) numbers.addBlock(s, 1'000'000, 1'000'999, "cloud");
    }
  }

  // Declaration order matters here. The stores are built on the fixture's database and the engine
  // points at all of them, so the engine comes last and is destroyed first.
  test::SyncFixture f;
  DirectoryBlobFiles files{f.engine.dir / "blobs"};
  BlobStore blobs{*f.engine.db, files, f.engine.clock};
  NumberBlockStore numbers{*f.engine.db, UlidGenerator(), "ST-A", "MV", [this] { return f.engine.clock.correctedNow(); }};
  boost::asio::io_context io;
  std::unique_ptr<SyncEngine> engine_;
};

// ---- the pass over its targets ----

TEST_F(SyncEngineTest, EachTargetOutcomeLeavesItsRows) {
  struct Case {
    const char* name;
    std::vector<std::function<void(ScriptedTarget&)>> setups;  // one per target, in list order
    std::vector<Row> expected;
    // Empty when no target completed the pass.
    std::optional<SyncTier> resultTier;
  };
  // An unreachable target is skipped without a log row, while one that answers with a refusal
  // leaves a failed row. In both cases the pass moves on to the next target.
  auto reachable = [](ScriptedTarget&) {};
  auto unreachable = [](ScriptedTarget& t) { t.failures["pull"] = test::unreachable(t.tier()); };
  auto refusing = [](ScriptedTarget& t) { t.failures["pull"] = test::refused(t.tier(), "not_a_hub", "this device is not the hub"); };
  auto blockRefused = [](ScriptedTarget& t) { t.failures["requestBlock"] = test::refused(t.tier(), "no_block", "none left"); };
  // Written once when no target completes, after any failed rows: the last case below gives hub
  // failed, cloud failed and then this row.
  const Row offline{"none", "skipped_offline", 0, 0, "no tier reachable"};
  const std::vector<Case> cases = {
      {"no targets", {}, {offline}, std::nullopt},
      {"three unreachable", {unreachable, unreachable, unreachable}, {offline}, std::nullopt},
      {"hub refuses, cloud answers",
       {refusing, reachable},
       {{"hub", "failed", 0, 0, "not_a_hub: this device is not the hub"}, {"cloud", "success", 0, 0, std::nullopt}},
       SyncTier::cloud},
      {"hub unreachable, cloud answers", {unreachable, reachable}, {{"cloud", "success", 0, 0, std::nullopt}}, SyncTier::cloud},
      {"a refused block request ends the attempt like a refused push",
       {blockRefused, refusing},
       {{"hub", "failed", 0, 0, "no_block: none left"}, {"cloud", "failed", 0, 0, "not_a_hub: this device is not the hub"}, offline},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.engine.db->exec("DELETE FROM sync_log");
    // The cases share one database. Blocks granted in an earlier case would leave nothing to ask
    // for, and the refused block request in the last case would then not happen.
    f.engine.db->exec("DELETE FROM number_blocks");
    const SyncTier tiers[] = {SyncTier::hub, SyncTier::cloud, SyncTier::peer};
    std::vector<std::shared_ptr<ScriptedTarget>> list;
    for (std::size_t i = 0; i < c.setups.size(); ++i) {
      list.push_back(target(tiers[i]));
      c.setups[i](*list.back());
    }
    engine(list);
    SyncPassResult result = pass();
    EXPECT_EQ(result.tier, c.resultTier);
    EXPECT_EQ(rows(), c.expected);
    // A set of start times collapses to one element only if all rows of the pass carry the same
    // start.
    std::set<std::string> starts;
    for (const SyncLogRow& r : SyncLog::latest(*f.engine.db, 50)) starts.insert(r.startedAt);
    EXPECT_EQ(starts.size(), 1u) << "every row of one pass shares its start";
  }
}

TEST_F(SyncEngineTest, AFailureThatIsNoTierErrorEndsThePassWithoutARow) {
  auto hub = target(SyncTier::hub);
  auto cloud = target(SyncTier::cloud);
  // Refusals and unreachable tiers are handled by trying the next target. Any other exception,
  // like this one, has to leave the pass as it is: no row is logged and the cloud is not asked.
  hub->failures["pull"] = [] { throw FormatError("not a device_certificate"); };
  engine({hub, cloud});
  EXPECT_THROW(pass(), FormatError);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(cloud->pulledWith.empty());
}

TEST_F(SyncEngineTest, ARefusedAttemptKeepsWhatItDidAndTheNextTargetStartsAgain) {
  const auto own = appendOwn(2);
  auto hub = target(SyncTier::hub);
  auto cloud = target(SyncTier::cloud);
  // Pushing comes before pulling, so by the time this refusal arrives the hub has already accepted
  // both events.
  hub->failures["pull"] = test::refused(SyncTier::hub, "http_500", "refused");
  engine({hub, cloud});
  SyncPassResult result = pass();
  EXPECT_EQ(outbox(own[0].eventId()), "synced/0/-");
  ASSERT_EQ(hub->pushed.size(), 1u);
  EXPECT_TRUE(cloud->pushed.empty()) << "nothing was left to push";
  EXPECT_EQ(cloud->pulledWith.size(), 1u);
  EXPECT_EQ(result.tier, SyncTier::cloud);
  // The hub's row shows 0 pushed although two events were accepted, since a failed attempt logs no
  // counts. The outbox is the record of what was delivered, and it keeps them as synced.
  EXPECT_EQ(rows(), (std::vector<Row>{{"hub", "failed", 0, 0, "http_500: refused"}, {"cloud", "success", 0, 0, std::nullopt}}));
}

// ---- pushing ----

TEST_F(SyncEngineTest, RejectionsAreMarkedByCodeAndSummarised) {
  const auto own = appendOwn(3);
  auto hub = target(SyncTier::hub);
  // Answers by position, so it relies on all three events arriving in a single batch.
  hub->onPush = [&](const std::vector<EventEnvelope>& events) {
    PushResult r;
    r.accepted.emplace_back(events[0].eventId(), "2026-03-04T05:06:07.080Z");
    r.rejected.emplace_back(events[1].eventId(), "bad_signature");
    r.rejected.emplace_back(events[2].eventId(), "unknown_device");
    return r;
  };
  engine({hub});
  SyncPassResult result = pass();
  EXPECT_EQ(result.outcome, SyncOutcome::partial);
  EXPECT_EQ(result.pushed, 1);
  // The detail gives the number of rejected events and then their codes, and one rejection is
  // enough to make the pass partial.
  EXPECT_EQ(result.detail, "rejected 2: bad_signature,unknown_device");
  EXPECT_EQ(outbox(own[0].eventId()), "synced/0/-");
  // The code decides what follows. A bad signature will not improve by waiting, so the event is
  // set aside for good; an unknown device may become known, so that event stays pending with one
  // attempt counted.
  EXPECT_EQ(outbox(own[1].eventId()), "failed_permanent/1/bad_signature");
  EXPECT_EQ(outbox(own[2].eventId()), "pending/1/unknown_device");
  EXPECT_EQ(hub->pushed.size(), 1u) << "a rejection ends pushing for the attempt";
  EXPECT_EQ(engine_->staleness().level, StalenessLevel::red) << "a write refused for good";
}

TEST_F(SyncEngineTest, PushingStopsWhenAnAnswerTakesNothingOrAfterFiftyBatches) {
  appendOwn(60);
  auto silent = target(SyncTier::hub);
  // An empty answer neither accepts nor rejects. Without a stop on no progress, the same 60 events
  // would be offered over and over.
  silent->onPush = [](const std::vector<EventEnvelope>&) { return PushResult{}; };
  engine({silent});
  EXPECT_EQ(pass().pushed, 0);
  EXPECT_EQ(silent->pushed.size(), 1u);

  // All 60 events are still pending from the silent hub. Taking one per push, this one reaches the
  // limit of 50 batches and leaves 60 - 50 = 10 for a later pass.
  auto oneAtATime = target(SyncTier::hub);
  oneAtATime->onPush = [](const std::vector<EventEnvelope>& events) {
    PushResult r;
    r.accepted.emplace_back(events[0].eventId(), "2026-03-04T05:06:07.080Z");
    return r;
  };
  engine({oneAtATime});
  EXPECT_EQ(pass().pushed, 50);
  EXPECT_EQ(oneAtATime->pushed.size(), 50u);
  EXPECT_EQ(f.engine.store->outboxDepth(), 10);
}

TEST_F(SyncEngineTest, ABatchTooLargeIsHalvedAndAnEventTooLargeAloneIsSetAside) {
  // The hub refuses a push of more than 4 KB of envelopes, as it does one over its bound.
  auto hub = target(SyncTier::hub);
  // The scripted target records a push before this decides on it, so refused batches show up in
  // the list of pushes too.
  hub->onPush = [](const std::vector<EventEnvelope>& events) {
    std::size_t bytes = 0;
    for (const EventEnvelope& e : events) bytes += e.toJson().dump().size();
    if (bytes > 4096) throw TierRefused(SyncTier::hub, "too_large", "requests are at most 8 MiB");
    PushResult r;
    for (const EventEnvelope& e : events) r.accepted.emplace_back(e.eventId(), "2026-03-04T05:06:07.080Z");
    return r;
  };
  engine({hub});
  appendOwn(12);
  SyncPassResult first = pass();
  EXPECT_EQ(first.outcome, SyncOutcome::success);
  EXPECT_EQ(first.pushed, 12);
  // Twelve events are refused and then sent as six and six, which makes three pushes; smaller
  // halves would only add to that. Being told that a batch is too large is thus no failure of the
  // attempt, and the pass still counts as a success.
  ASSERT_GE(hub->pushed.size(), 3u);
  EXPECT_EQ(hub->pushed[0].size(), 12u);
  EXPECT_EQ(hub->pushed[1].size(), 6u);
  EXPECT_EQ(f.engine.store->outboxDepth(), 0);

  // The text alone is 5000 characters against a limit of 4096 bytes, so no halving can make this
  // event fit. It sits ahead of three small ones, which must not be held up by it.
  const EventEnvelope big =
      f.engine.store->append({test::newEvent("patient.note", "P-X", {{"text", std::string(5000, 'x')}})},
                             Actor::system())
          .front();
  const std::vector<EventEnvelope> after = appendOwn(3);
  SyncPassResult second = pass();
  EXPECT_EQ(second.outcome, SyncOutcome::partial);
  // Halving narrows the refusal down to the single large event. That one is marked as permanently
  // failed, and the three behind it still go out in the same pass.
  EXPECT_EQ(second.pushed, 3);
  EXPECT_EQ(second.detail, "rejected 1: too_large");
  EXPECT_EQ(outbox(big.eventId()), "failed_permanent/1/too_large");
  // Checks the status alone and leaves the attempt count open.
  for (const EventEnvelope& e : after) EXPECT_TRUE(outbox(e.eventId()).starts_with("synced")) << outbox(e.eventId());
}

TEST_F(SyncEngineTest, AHubThatLostThisDevicesEventsGetsThemAgainOnce) {
  const auto own = appendOwn(57);
  // The hub took all 57 once, then lost what it held above 40.
  std::map<std::string, std::string> synced;
  for (const auto& e : own) synced[e.eventId()] = "2026-03-04T05:00:00.000Z";
  // Marks the events as delivered without a pass, so at the start only number 58 is waiting.
  f.engine.store->markSynced(synced, "hub");
  const auto fresh = appendOwn(1);  // 58, pending
  auto hub = target(SyncTier::hub);
  int answers = 0;
  hub->onPush = [&](const std::vector<EventEnvelope>& events) {
    PushResult r;
    // The watermark is the last sequence number the hub still holds for this device, here 40,
    // which tells the engine where to resume.
    r.watermarks["ST-A"] = 40;
    // Refuses twice, though a third push would succeed. Exactly two recorded pushes therefore show
    // that the engine resends once per pass and does not loop on a hub that keeps reporting a gap.
    if (answers++ < 2) {
      for (const auto& e : events) r.rejected.emplace_back(e.eventId(), "sequence_gap");
      return r;
    }
    for (const auto& e : events) r.accepted.emplace_back(e.eventId(), "2026-03-04T05:06:07.080Z");
    return r;
  };
  engine({hub});
  SyncPassResult result = pass();
  // First answer: 41 to 58 go again, unmarked. Second answer: marked for retry.
  ASSERT_EQ(hub->pushed.size(), 2u);
  EXPECT_EQ(hub->pushed[0].size(), 1u);
  // Events 41 to 57 are 17 already marked as synced, and with the pending 58 that makes 18.
  EXPECT_EQ(hub->pushed[1].size(), 18u);
  EXPECT_EQ(hub->pushed[1].front().deviceSeq(), 41);
  // Index 39 is sequence 40, the last one the hub still has, so it stays synced; index 40 is the
  // first to go again.
  EXPECT_EQ(outbox(own[39].eventId()), "synced/0/-");
  EXPECT_EQ(outbox(own[40].eventId()), "pending/1/sequence_gap");
  EXPECT_EQ(outbox(fresh[0].eventId()), "pending/1/sequence_gap");
  EXPECT_EQ(result.outcome, SyncOutcome::partial);
  EXPECT_EQ(result.detail, "rejected 18: sequence_gap");
}

TEST_F(SyncEngineTest, TheCloudCatchUpSendsWhatTheCloudsWatermarksLack) {
  Author station{"ST-S"};
  f.approve(station);
  std::vector<EventEnvelope> relayed;
  for (int i = 0; i < 25; ++i) relayed.push_back(station.next("patient.registered"));
  // Received events get no outbox row on this path, which is why number 10 of ST-S still has none
  // at the end.
  f.engine.store->receive(relayed, true, "station");
  std::map<std::string, std::string> times;
  for (const auto& e : relayed) times[e.eventId()] = "2026-03-04T05:00:00.000Z";
  const auto own = appendOwn(3);
  for (const auto& e : own) times[e.eventId()] = "2026-03-04T05:00:00.000Z";
  f.engine.store->markSynced(times, "hub");  // went to the hub, never to the cloud

  auto cloud = target(SyncTier::cloud);
  PullResult page;
  // The cloud reports its watermarks in the pulled page, so this push can only follow the pull. It
  // holds ST-S up to 10 of 25 and ST-A up to 1 of 3, so 15 + 2 = 17 events are missing there.
  page.watermarks = {{"ST-S", 10}, {"ST-A", 1}};
  cloud->pages.push_back(page);
  // The last argument makes this device the acting hub, which is what lets it send another
  // device's events.
  engine({cloud}, kEvery, true);
  SyncPassResult result = pass();
  EXPECT_EQ(result.pushed, 17);  // ST-S 11..25 and own 2..3
  ASSERT_EQ(cloud->pushed.size(), 1u);
  std::vector<std::string> sent;
  for (const auto& e : cloud->pushed[0]) sent.push_back(e.deviceId() + "#" + std::to_string(e.deviceSeq()));
  EXPECT_EQ(sent.front(), "ST-A#2");
  EXPECT_EQ(outbox(relayed[9].eventId()), "(no row)");
  EXPECT_EQ(outbox(relayed[10].eventId()), "synced/0/-");
  Statement tier = f.engine.db->prepareOnce("SELECT synced_tier FROM outbox WHERE event_id = ?");
  tier.bind(1, relayed[24].eventId());
  ASSERT_TRUE(tier.step());
  // Delivery to the cloud replaces the hub as the tier recorded for the event.
  EXPECT_EQ(tier.text(0), "cloud");

  // A station re-sends only its own.
  engine({cloud}, kEvery, false);
  // Serves the same watermarks to a device that is not the hub. Its own 2 and 3 go, while the ST-S
  // events stay behind although the cloud reports lacking them too.
  cloud->pages.push_back(page);
  cloud->pushed.clear();
  f.engine.store->markSynced(times, "hub");
  EXPECT_EQ(pass().pushed, 2);
}

// ---- pulling ----

TEST_F(SyncEngineTest, APullKeepsOnlyWhatThisDeviceMayHoldAndCanVerify) {
  Author station{"ST-S"};
  Author stranger{"ST-X"};
  Author impostor{test::kCloudDevice, "FAC-1", "not the platform's key"};
  // Each author numbers its own events and the list is evaluated in order, so ST-S-E4 is the
  // forged catalog event and ST-S-E5 the forged claim.
  PullResult page = pageOf({
      station.next("patient.registered"),  // kept
      station.next("stock.received"),      // no pharmacy here: passed over
      station.next("zzz.happened"),        // unlisted: passed over
      station.next("catalog.service_added"),  // the cloud's kind, signed by a station: refused
      f.cloud.next("catalog.service_added"),  // the cloud's own: kept
      impostor.next("facility.settings_updated"),  // the cloud's id, another key: refused
      stranger.next("patient.registered"),  // no certificate anywhere: refused
      station.next("claim.shortfall_billed"),  // the portal's, signed by a station: refused
      f.cloud.next("claim.shortfall_billed"),  // the cloud's own: kept
  });
  page.certificates.emplace("ST-S", certified(station));
  // Named under another device, or not signed by the platform: neither is kept.
  page.certificates.emplace("ST-X", certified(station));
  page.certificates.emplace("ST-Y", DeviceCertificate(Author("ST-Y").certificate()));
  auto hub = target(SyncTier::hub);
  hub->pages.push_back(page);
  engine({hub}, {C::reception});
  SyncPassResult result = pass();
  EXPECT_EQ(result.pulled, 3);
  // Of nine events three are kept and four refused. The two passed over appear in neither count,
  // and refusals while pulling do not turn the pass into a partial one.
  EXPECT_EQ(result.rejected, 4);
  EXPECT_EQ(result.outcome, SyncOutcome::success);
  EXPECT_TRUE(stored("ST-S-E1"));
  EXPECT_TRUE(stored(f.cloud.deviceId + "-E1"));
  EXPECT_FALSE(stored("ST-S-E4"));
  EXPECT_FALSE(stored("ST-S-E5"));
  EXPECT_TRUE(stored(f.cloud.deviceId + "-E2"));
  // A valid certificate in the page makes its device a verified peer, with its role and the time
  // it was last seen.
  std::optional<Peer> peer = PeersTable::find(*f.engine.db, "ST-S");
  ASSERT_TRUE(peer);
  EXPECT_TRUE(peer->verified);
  EXPECT_EQ(peer->role, "station");
  EXPECT_TRUE(peer->lastSeenAt);
  EXPECT_FALSE(PeersTable::find(*f.engine.db, "ST-X"));
  EXPECT_FALSE(PeersTable::find(*f.engine.db, "ST-Y"));
}

TEST_F(SyncEngineTest, AnEventRefusedForWantOfItsAuthorsCertificateIsOfferedAgain) {
  Author station{"ST-S"};
  const EventEnvelope first = station.next("patient.registered");
  const EventEnvelope second = station.next("patient.registered");
  auto hub = target(SyncTier::hub);
  // The page claims a cursor of 2 for ST-S, but both events are refused. Taking that cursor anyway
  // would tell the hub they had arrived, and they would not be offered again.
  hub->pages.push_back(pageOf({first, second}, {{"ST-S", 2}}));
  PullResult again = pageOf({first, second}, {{"ST-S", 2}});
  again.certificates.emplace("ST-S", certified(station));
  hub->pages.push_back(again);
  // Not every capability: the receive takes what it is given, in any order.
  engine({hub}, {C::reception});
  EXPECT_EQ(pass().rejected, 2);
  EXPECT_EQ(f.engine.store->watermark("ST-S"), 0);
  // The certificate arrives in the same page as the events it vouches for, so it has to be taken
  // in before they are checked.
  EXPECT_EQ(pass().pulled, 2);
  EXPECT_EQ(f.engine.store->watermark("ST-S"), 2);
}

TEST_F(SyncEngineTest, TheCloudsKindsAreRefusedFromAnyOtherAuthorOnEveryTier) {
  Author station{"ST-S"};
  // The station is approved and its signatures verify, so the kind of event is the sole reason
  // left for a refusal.
  f.approve(station);
  const std::vector<std::string> kinds = {"catalog.service_added", "facility.settings_updated", "staff.user_created",
                                          "role.defined", "device.approved", "appointment.requested",
                                          "incident.closed", "communication.sent", "claim.shortfall_billed",
                                          "ledger.period_locked"};
  for (SyncTier tier : {SyncTier::hub, SyncTier::cloud, SyncTier::peer}) {
    SCOPED_TRACE(tierName(tier));
    std::vector<EventEnvelope> events;
    // The author lives across the three rounds, so each tier is offered fresh events with new
    // sequence numbers and not repeats of stored ones.
    for (const std::string& kind : kinds) events.push_back(station.next(kind));
    events.push_back(station.next("staff.leave_requested"));  // a station's own kind of those slices
    auto t = target(tier);
    t->pages.push_back(pageOf(events));
    // The capabilities must cover all the kinds listed. A kind hidden from this device would be
    // passed over and would not count as rejected.
    engine({t}, {C::reception, C::finance});
    SyncPassResult result = pass();
    EXPECT_EQ(result.rejected, static_cast<int>(kinds.size()));
    EXPECT_EQ(result.pulled, 1);
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_FALSE(stored(events[i].eventId())) << kinds[i];
  }
}

TEST_F(SyncEngineTest, ASequenceGapStoresWhatIsContiguousAndAsksForTheRestLater) {
  Author d{"ST-D"};
  f.approve(d);
  std::vector<EventEnvelope> all;
  for (int i = 0; i < 8; ++i) all.push_back(d.next("patient.registered"));
  // Index i holds sequence i + 1, so events 1 to 4 are already here.
  f.engine.store->receive({all.begin(), all.begin() + 4}, true, "hub");
  auto hub = target(SyncTier::hub);
  // Offers 5, 6 and 8. The first two join on to 4 and are stored, then 7 is expected and 8
  // arrives. The page also promises more and claims a cursor of 8, and neither may be followed
  // past the gap.
  hub->pages.push_back(pageOf({all[4], all[5], all[7]}, {{"ST-D", 8}}, true));
  engine({hub}, kEvery);
  SyncPassResult result = pass();
  EXPECT_EQ(result.outcome, SyncOutcome::partial);
  EXPECT_EQ(result.detail, "sequence gap for ST-D: expected 7, got 8");
  EXPECT_EQ(result.pulled, 2);
  EXPECT_EQ(hub->pulledWith.size(), 1u) << "a gapped page ends pulling";
  EXPECT_EQ(f.engine.store->watermark("ST-D"), 6);
  EXPECT_EQ(rows().back(), (Row{"hub", "partial", 0, 2, "sequence gap for ST-D: expected 7, got 8"}));

  pass();
  // The next pull asks from 6, the last unbroken number, so that 7 and 8 can be sent again.
  EXPECT_EQ(hub->pulledWith.back().at("ST-D"), 6);
}

// A full page is checked and stored a few events at a time with the loop
// given back between them, as the window needs; two authors interleaved in
// the page each go in sequence, and a gap late in the page keeps what came
// before it.
TEST_F(SyncEngineTest, AFullPageIsCheckedAndStoredInTurnsOfTheLoopAndAGapInItKeepsWhatCameBefore) {
  Author d{"ST-D"};
  Author e{"ST-E"};
  f.approve(d);
  f.approve(e);
  std::vector<EventEnvelope> events;
  for (int i = 1; i <= 100; ++i) {
    events.push_back(d.next("patient.registered"));
    // Event 60 is still created, since that uses up its sequence number; leaving it out of the
    // page is what makes the gap.
    EventEnvelope fromE = e.next("patient.registered");
    if (i != 60) events.push_back(std::move(fromE));  // E's 60th never came
  }
  auto hub = target(SyncTier::hub);
  hub->pages.push_back(pageOf(events, {{"ST-D", 100}, {"ST-E", 100}}, true));
  engine({hub}, kEvery);

  // Another task on the same loop counts what is stored at each of its
  // turns, and whether the page had been pulled by then.
  const std::int64_t before = f.engine.store->count();
  std::vector<std::int64_t> seen;
  int checkingTurns = 0;
  bool passDone = false;
  // Started before the pass on the same loop, so it gets a turn whenever the pass gives the loop
  // back. It ends at its first turn after the pass is done.
  boost::asio::co_spawn(
      io,
      [&]() -> Task<void> {
        while (!passDone) {
          seen.push_back(f.engine.store->count() - before);
          // Counts the turns after the page was requested and before anything was stored, which is
          // the time spent checking it.
          if (!hub->pulledWith.empty() && seen.back() == 0) ++checkingTurns;
          co_await yieldToLoop();
        }
      },
      boost::asio::detached);
  // The lambda is a temporary and the coroutine reaches its captures through it. That holds
  // because the call runs the task to its end within the same full expression; a stored task would
  // outlive the lambda.
  SyncPassResult result = test::runTask(io, [&]() -> Task<SyncPassResult> {
    SyncPassResult r = co_await engine_->runOnce();
    passDone = true;
    co_return r;
  }());

  EXPECT_EQ(result.outcome, SyncOutcome::partial);
  EXPECT_EQ(result.detail, "sequence gap for ST-E: expected 60, got 61");
  // All 100 of ST-D and the first 59 of ST-E. A gap stops its own author only, so the events of
  // ST-D that come after it in the page are stored all the same.
  EXPECT_EQ(result.pulled, 159);
  EXPECT_EQ(f.engine.store->watermark("ST-D"), 100);
  EXPECT_EQ(f.engine.store->watermark("ST-E"), 59);
  EXPECT_TRUE(stored("ST-E-E59"));
  EXPECT_FALSE(stored("ST-E-E61"));
  // A count strictly between none and all can be seen only if the loop ran while storing was under
  // way.
  EXPECT_TRUE(std::ranges::any_of(seen, [](std::int64_t n) { return n > 0 && n < 159; }))
      << "the loop had no turn while the page was stored";
  EXPECT_GE(checkingTurns, 3) << "the loop had too few turns while the page was checked";
}

TEST_F(SyncEngineTest, PullingStopsAtTheLastPageOrAfterFifty) {
  auto hub = target(SyncTier::hub);
  // Every page promises another, so it is the limit of 50 pages that ends the pull, with ten left
  // unread.
  for (int i = 0; i < 60; ++i) hub->pages.push_back(pageOf({}, {}, true));
  engine({hub});
  pass();
  EXPECT_EQ(hub->pulledWith.size(), 50u);
}

TEST_F(SyncEngineTest, RestampsFromAPageAreAdopted) {
  const auto own = appendOwn(1);
  auto hub = target(SyncTier::hub);
  PullResult page;
  page.restamps[own[0].eventId()] = "2026-03-04T06:00:00.000Z";
  hub->pages.push_back(page);
  // The push accepts nothing, so the event gets no server time from there and the page is the one
  // source of its new time.
  hub->onPush = [](const std::vector<EventEnvelope>&) { return PushResult{}; };
  engine({hub});
  pass();
  EXPECT_EQ(f.engine.store->restamps(), page.restamps);
}

TEST_F(SyncEngineTest, APeerIsOnlyPulledFromAndTheHubStampsAndRelaysWhatItGives) {
  Author peerDevice{"ST-P"};
  f.approve(peerDevice);
  const auto own = appendOwn(1);
  const BlobMeta blob = blobs.put(Bytes{'s', 'c', 'a', 'n'}, "image/png");
  const EventEnvelope given = peerDevice.next("patient.registered");
  auto peer = target(SyncTier::peer);
  // The cursor of 99 is far above the single event given, so adopting it by mistake would show at
  // once in the watermark.
  peer->pages.push_back(pageOf({given}, {{"ST-P", 99}}));
  engine({peer}, {C::reception}, true);
  SyncPassResult result = pass();
  EXPECT_EQ(result.tier, SyncTier::peer);
  EXPECT_EQ(result.pulled, 1);
  // No attempt is counted on the device's own event, the blob stays queued and no number block
  // arrives: a peer is offered nothing and asked for nothing but its events and blobs.
  EXPECT_EQ(outbox(own[0].eventId()), "pending/0/-");
  // Queueing returns false when the blob is already waiting for the cloud.
  EXPECT_FALSE(blobs.queueForCloud(blob.sha256)) << "still pending";
  EXPECT_EQ(numbers.headroom("receipt").total, 0);
  EXPECT_EQ(f.engine.store->watermark("ST-P"), 0) << "a peer's cursors are not taken";
  Statement s = f.engine.db->prepareOnce(
      "SELECT e.server_time, e.origin_tier, o.status FROM events e JOIN outbox o USING (event_id) WHERE event_id = ?");
  s.bind(1, given.eventId());
  ASSERT_TRUE(s.step());
  // As the acting hub, this device supplies the server time from its own corrected clock and
  // queues the event for relay. The exact match needs the fixture's clock to read the same here as
  // during the pass.
  EXPECT_EQ(s.text(0), formatTime(f.engine.clock.correctedNow()));
  EXPECT_EQ(s.text(1), "peer");
  EXPECT_EQ(s.text(2), "pending");
}

// ---- blobs and number blocks ----

TEST_F(SyncEngineTest, BlobsGoUpToTheTargetAndMissingOnesComeDown) {
  const Bytes mine = {'m', 'i', 'n', 'e'};
  const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
  const BlobMeta up = blobs.put(mine, "application/pdf");
  const std::string down = BlobStore::hashOf(theirs);
  Author station{"ST-S"};
  f.approve(station);
  // A stored event that names a blob this device does not hold is what makes the blob count as
  // missing.
  f.engine.store->receive({station.next("patient.photo_taken", Json::object(), {down})}, true, "hub");

  auto hub = target(SyncTier::hub);
  hub->blobs[down] = BlobBytes{theirs, "image/jpeg"};
  engine({hub}, kEvery, false);
  EXPECT_EQ(pass().outcome, SyncOutcome::success);
  EXPECT_EQ(hub->uploaded, (std::vector<std::string>{up.sha256}));
  EXPECT_EQ(blobs.read(down), theirs);
  EXPECT_EQ(blobs.meta(down)->mediaType, "image/jpeg");
  Statement s = f.engine.db->prepareOnce("SELECT status, synced_tier FROM blob_outbox WHERE sha256 = ?");
  s.bind(1, up.sha256);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0) + "/" + s.text(1), "synced/hub");
  // The statement is used a second time, so it is reset before the other hash is bound.
  s.reset();
  s.bind(1, down);
  EXPECT_FALSE(s.step()) << "a station does not relay what it fetched";
}

TEST_F(SyncEngineTest, ARefusedUploadIsRecordedAndThePassGoesOn) {
  const BlobMeta up = blobs.put(Bytes{'x'}, "text/plain");
  auto cloud = target(SyncTier::cloud);
  // Unlike a refused pull or block request, a refused upload does not end the attempt. The blob
  // stays pending with its error and one attempt counted, ready for a later pass.
  cloud->refuseUploads = "blob_refused";
  engine({cloud});
  SyncPassResult result = pass();
  EXPECT_EQ(result.outcome, SyncOutcome::success);
  Statement s = f.engine.db->prepareOnce("SELECT status, attempt_count, last_error FROM blob_outbox WHERE sha256 = ?");
  s.bind(1, up.sha256);
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), "pending");
  EXPECT_EQ(s.int64(1), 1);
  EXPECT_EQ(s.text(2), "blob_refused");
}

TEST_F(SyncEngineTest, ABlobTheCompletingTargetLacksIsSweptFromTheOthers) {
  const Bytes theirs = {'p', 'e', 'e', 'r'};
  const std::string name = BlobStore::hashOf(theirs);
  Author station{"ST-S"};
  f.approve(station);
  f.engine.store->receive({station.next("patient.photo_taken", Json::object(), {name})}, true, "hub");
  // Fails for the pull and for the blob as well, so the pass completes with the cloud and the
  // sweep then meets the unreachable hub again.
  auto unreachableHub = target(SyncTier::hub);
  unreachableHub->failures["pull"] = test::unreachable(SyncTier::hub);
  unreachableHub->failures["getBlob"] = test::unreachable(SyncTier::hub);
  auto cloud = target(SyncTier::cloud);
  auto refusingPeer = target(SyncTier::peer);
  refusingPeer->failures["getBlob"] = test::refused(SyncTier::peer, "blob_refused", "status 500");
  auto peer = target(SyncTier::peer);
  peer->blobs[name] = BlobBytes{theirs, "image/png"};
  auto notAsked = target(SyncTier::peer);
  // The cloud completes the pass but lacks the blob. The sweep has to get past an unreachable hub
  // and a refusing peer to the peer that has it, so an error from one source must not end the
  // search.
  engine({unreachableHub, cloud, refusingPeer, peer, notAsked}, kEvery, true);
  EXPECT_EQ(pass().tier, SyncTier::cloud);
  EXPECT_EQ(blobs.read(name), theirs);
  EXPECT_TRUE(notAsked->fetched.empty()) << "the sweep stops once nothing is missing";
  // False here means that the blob is in the queue already, put there because this device acts as
  // the hub.
  EXPECT_TRUE(blobs.queueForCloud(name) == false) << "the hub queued what a peer gave it for the cloud";
}

TEST_F(SyncEngineTest, NumberBlocksAreAskedForBelowAFifth) {
  struct Case {
    std::int64_t used;  // of a block of 500
    CapabilitySet capabilities;
    std::optional<std::int64_t> asked;
  };
  // A fifth of 500 is 100. After 400 numbers exactly 100 are left, which is not below the limit;
  // after 401 there are 99, and a request goes out. Its size depends on the capabilities: 500 with
  // reception alone, 5000 with all of them.
  const std::vector<Case> cases = {
      {400, {C::reception}, std::nullopt},  // exactly a fifth left
      {401, {C::reception}, 500},
      {401, kEvery, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    f.engine.db->exec("DELETE FROM number_blocks");
    fillSeriesBut({"ticket"});
    numbers.addBlock("ticket", 1, 500, "hub");
    for (std::int64_t i = 0; i < c.used; ++i) f.engine.db->transaction([&] { numbers.reserve("ticket"); });
    auto hub = target(SyncTier::hub);
    // Granted blocks start well above the 1 to 500 in use, so they cannot overlap it.
    hub->nextNumber = 10'000;
    engine({hub}, c.capabilities);
    pass();
    if (!c.asked) {
      EXPECT_TRUE(hub->blockRequests.empty());
      continue;
    }
    ASSERT_EQ(hub->blockRequests, (std::vector<std::pair<std::string, std::int64_t>>{{"ticket", *c.asked}}));
    // The total counts whole blocks, used numbers included: 500 held and 500 granted give 1000,
    // though 401 are spent.
    EXPECT_EQ(numbers.headroom("ticket").total, 500 + *c.asked);
  }

  // A device with no blocks asks in every series, in order.
  f.engine.db->exec("DELETE FROM number_blocks");
  auto cloud = target(SyncTier::cloud);
  engine({cloud}, {C::lab});
  pass();
  std::vector<std::string> asked;
  for (const auto& [series, size] : cloud->blockRequests) asked.push_back(series);
  EXPECT_EQ(asked, SyncEngine::series());
}

TEST_F(SyncEngineTest, AnOverlappingBlockEndsThePass) {
  fillSeriesBut({"receipt"});
  auto hub = target(SyncTier::hub);
  hub->nextNumber = 1'000'100;  // overlaps the spent receipt block still held
  // A block of a single number, reserved on the next line, leaves the series empty and forces a
  // request. The hub then grants a block from that same number, and a spent block still counts as
  // taken, or a number could be issued twice.
  numbers.addBlock("receipt", 1'000'100, 1'000'100, "hub");
  f.engine.db->transaction([&] { numbers.reserve("receipt"); });
  engine({hub});
  // The overlap is no tier error, so it leaves the pass without trying another target and without
  // a log row.
  EXPECT_THROW(pass(), StateError);
  EXPECT_TRUE(rows().empty());
}

// ---- the hub role ----

TEST_F(SyncEngineTest, TakingAndGivingUpTheHubRoleMovesTheRelay) {
  Author station{"ST-S"};
  f.approve(station);
  // Events that came from the hub are stored without being queued, since the hub passes them on
  // itself. Taking over its role is what puts them in this outbox.
  f.engine.store->receive({station.next("patient.registered"), station.next("patient.updated")}, true, "hub");
  appendOwn(1);
  const BlobMeta blob = blobs.put(Bytes{'b'}, "text/plain");
  blobs.markUploaded(blob.sha256, "hub");
  SyncEngine& e = engine({}, kEvery, false);
  // Counts the two station events that become this device's to relay. Its own event was pending
  // already and is not included.
  EXPECT_EQ(e.assumeHubRole(), 2);
  EXPECT_TRUE(e.actingHub());
  EXPECT_EQ(outbox("ST-S-E1"), "pending/0/-");
  // The blob had been uploaded to the hub, and the change of role queued it again for the cloud.
  EXPECT_FALSE(blobs.queueForCloud(blob.sha256)) << "queued for the cloud already";
  EXPECT_EQ(e.resignHubRole(), 2);
  EXPECT_FALSE(e.actingHub());
  EXPECT_EQ(outbox("ST-S-E1"), "relinquished/0/-");

  // Closed while the hub, opened as a station: the relay is given up too,
  // not pushed to a hub that refuses other devices' events.
  e.assumeHubRole();
  // No pass runs from here on: building the engine with a role is enough to settle the relay.
  // Opened as the hub it keeps the queued events, opened as a station it relinquishes them.
  engine({}, kEvery, true);
  EXPECT_EQ(outbox("ST-S-E1"), "pending/0/-");
  engine({}, kEvery, false);
  EXPECT_EQ(outbox("ST-S-E1"), "relinquished/0/-");
  // With the relayed events relinquished, the first one pending is the event this device wrote
  // itself.
  EXPECT_EQ(outbox(f.engine.store->pendingOutbox().front().eventId()), "pending/0/-") << "its own stay";
}

}  // namespace
}  // namespace morvanta
