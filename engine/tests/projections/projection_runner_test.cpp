/*
 * Drives ProjectionRunner's rebuild and reapply over an engine database and reads the outcome from
 * two places: the shared ProjectionLog, which records resets and applied events, and the
 * projection_cursors table. The usual path is to rebuild once so that cursors exist, append
 * events, make a projector stale by deleting or editing its cursor row in SQL, clear the log and
 * rebuild again. A log is declared before the fixture or runner that uses it, because the
 * projectors they own write into it. The last test swaps in a projector with large rows to watch
 * the page cache and the secure heap.
 */
#include "projections/projection_runner.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "db/secure_heap.h"
#include "engine_fixture.h"

namespace morvanta {
namespace {

using test::EngineFixture;
using test::newEvent;
using test::ProjectionLog;
using test::RecordingProjector;

const Actor kClerk{"U-1", "clerk"};

// alpha comes first and beta second; tests count on that for the order of resets and for reaching
// beta as element 1. The third argument sets the two apart in reapply: beta, built with true, gets
// events again, alpha does not.
std::vector<std::unique_ptr<Projector>> recorders(ProjectionLog& log, int versionA = 1, int versionB = 1) {
  std::vector<std::unique_ptr<Projector>> p;
  p.push_back(std::make_unique<RecordingProjector>("alpha", versionA, false, log));
  p.push_back(std::make_unique<RecordingProjector>("beta", versionB, true, log));
  return p;
}

// Reads the version stored in the cursor row, not the one the projector reports, so a test can see
// that a rebuild wrote it back.
std::int64_t cursorVersion(EngineFixture& f, const std::string& name) {
  return f.scalar("SELECT version FROM projection_cursors WHERE projector = '" + name + "'");
}

TEST(ProjectionRunner, RebuildsProjectorsWithoutCurrentCursors) {
  ProjectionLog log;
  EngineFixture f(recorders(log));
  // With no cursor rows both projectors are stale. The second call finds both cursors current and
  // returns 0, so the log below still holds one reset for each.
  EXPECT_EQ(f.runner->rebuild(), 2);
  EXPECT_EQ(f.runner->rebuild(), 0);
  EXPECT_EQ(log.resets, (std::vector<std::string>{"alpha", "beta"}));
  // An empty event log leaves last_event_id NULL, yet the cursor rows exist, and that is enough
  // for the second rebuild to find nothing to do.
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM projection_cursors WHERE last_event_id IS NULL "
                     "AND rebuilt_at = '2026-03-04T05:06:07.080Z'"),
            2);

  for (int stored : {0, 5}) {  // a lower and a higher version both rebuild
    // Alpha's cursor is left alone, so alpha must stay out of the resets. Staleness is a test for
    // inequality, not for an older version: 0 and 5 both differ from beta's 1.
    f.db->exec("UPDATE projection_cursors SET version = " + std::to_string(stored) + " WHERE projector = 'beta'");
    log = {};
    EXPECT_EQ(f.runner->rebuild(), 1);
    EXPECT_EQ(log.resets, std::vector<std::string>{"beta"});
    EXPECT_EQ(cursorVersion(f, "beta"), 1);
  }
}

TEST(ProjectionRunner, ReplayOrdersByTimeOfRecordThenDeviceAndSequence) {
  ProjectionLog log;
  EngineFixture f(recorders(log));
  f.runner->rebuild();
  test::ManualClock clock;
  // A second store on the same database and runner but with another device id, so that one events
  // table holds the sequences of two devices.
  EventStore devB(*f.db, test::deviceContext("DEV-B"), clock, *f.runner);
  auto a = f.store->append({newEvent("x.a1", "X"), newEvent("x.a2", "X"), newEvent("x.a3", "X")}, kClerk);
  auto b = devB.append({newEvent("x.b1", "X"), newEvent("x.b2", "X")}, kClerk);
  // Two of the five events get a time of record that goes against their order of writing: b2 at
  // 06:00 and a3 at 07:00. These replay first, by that time; a1, a2 and b1 have none and follow by
  // device, then sequence. The result is b2, a3, a1, a2, b1.
  f.db->exec("UPDATE events SET server_time = '2026-03-04T07:00:00.000Z' WHERE event_type = 'x.a3'");
  f.db->exec("UPDATE events SET server_time = '2026-03-04T06:00:00.000Z' WHERE event_type = 'x.b2'");

  // With alpha's cursor alone removed, log.calls holds the replay of one projector and can be
  // compared as a plain list.
  f.db->exec("DELETE FROM projection_cursors WHERE projector = 'alpha'");
  log = {};
  EXPECT_EQ(f.runner->rebuild(), 1);
  std::vector<std::string> replayed;
  for (const auto& c : log.calls) replayed.push_back(c.eventId);
  EXPECT_EQ(replayed, (std::vector<std::string>{b[1].eventId(), a[2].eventId(), a[0].eventId(), a[1].eventId(),
                                                b[0].eventId()}));
  // The cursor names the last event replayed, b1, although b2 was appended after it.
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM projection_cursors WHERE projector = 'alpha' AND last_event_id = '" +
                     b[0].eventId() + "'"),
            1);
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM seen_alpha"), 5);
}

TEST(ProjectionRunner, ReplayStreamsTheLogInIndexOrder) {
  EngineFixture f;
  for (const char* where : {"server_time IS NOT NULL ORDER BY server_time, device_id, device_seq",
                            "server_time IS NULL ORDER BY device_id, device_seq"}) {
    Statement plan = f.db->prepareOnce(std::string("EXPLAIN QUERY PLAN SELECT * FROM events WHERE ") + where);
    std::string details;
    while (plan.step()) details += plan.text(3) + "; ";
    // SQLite reports a TEMP B-TREE step when it must sort rows itself. Its absence means an index
    // already yields the order, so rows can be read one at a time without first collecting the
    // log.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  }
}

TEST(ProjectionRunner, VersionChangeRebuildsFromTheWholeLog) {
  ProjectionLog log;
  EngineFixture f(recorders(log));
  f.runner->rebuild();
  auto stored = f.store->append({newEvent("x.one", "X"), newEvent("x.two", "X")}, kClerk);
  // Close, then open the file again as a release whose beta is at version 2.
  f.store.reset();
  // The store was built on the runner and the database, and the runner on the database, so each
  // goes before what it refers to.
  f.runner.reset();
  f.db.reset();
  log = {};
  auto db = EngineDatabase::open(f.dir / "morvanta.db", f.key);
  // Alpha still reports 1 and matches its stored cursor; beta reports 2 against a stored 1, so one
  // projector rebuilds. The clock may return a default Instant because no check here reads the
  // time of the rebuild.
  ProjectionRunner runner(*db, recorders(log, 1, 2), [] { return Instant{}; });
  EXPECT_EQ(runner.rebuild(), 1);
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0].projector, "beta");
  EXPECT_EQ(log.calls[1].eventId, stored[1].eventId());
}

TEST(ProjectionRunner, ARebuildRecordsWhatAProjectorRefusesAndGoesOn) {
  ProjectionLog log;
  auto projectors = recorders(log);
  // Taken before the vector is moved. The move hands over the unique_ptrs, not the objects, so the
  // pointer stays valid for as long as the fixture's runner owns beta.
  auto* beta = static_cast<RecordingProjector*>(projectors[1].get());
  EngineFixture f(std::move(projectors));
  f.runner->rebuild();
  const std::vector<EventEnvelope> written =
      f.store->append({newEvent("x.one", "X"), newEvent("x.bad", "X"), newEvent("x.two", "X")}, kClerk);
  f.db->exec("DELETE FROM projection_cursors");
  // The event was taken when it arrived; the projector now refuses it.
  beta->failOn = "x.bad";
  // A refused event does not make the rebuild fail: both projectors still count as rebuilt.
  EXPECT_EQ(f.runner->rebuild(), 2);
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM seen_alpha"), 3);
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM seen_beta"), 2);
  // The refused event is the middle one of three, so a cursor on the last one shows that the
  // replay went past it.
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM projection_cursors WHERE projector = 'beta' AND last_event_id = '" +
                     written.back().eventId() + "'"),
            1);
  std::vector<ProjectionRefusal> refused = f.runner->refusals();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(std::tie(refused[0].eventId, refused[0].projector), std::tie(written[1].eventId(), "beta"));
  // Once it takes the event again, the next rebuild folds it.
  beta->failOn.clear();
  f.db->exec("DELETE FROM projection_cursors WHERE projector = 'beta'");
  EXPECT_EQ(f.runner->rebuild(), 1);
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM seen_beta"), 3);
}

TEST(ProjectionRunner, ReapplySkipsProjectorsThatDoNotDependOnTimeOfRecord) {
  ProjectionLog log;
  EngineFixture f(recorders(log));
  f.runner->rebuild();
  auto events = f.store->append({newEvent("x.one", "X")}, kClerk);
  log = {};
  // A marker in both cursor rows: if reapply moved a cursor, the count of 2 below would drop.
  f.db->exec("UPDATE projection_cursors SET last_event_id = 'untouched'");
  f.runner->reapply(events);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].projector, "beta");
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM projection_cursors WHERE last_event_id = 'untouched'"), 2);
  // One projector that depends on the time of record is enough for the runner to answer true;
  // alpha does not.
  EXPECT_TRUE(f.runner->reappliesOnTimeOfRecord());
  f.runner->reapply({});
  EXPECT_EQ(log.calls.size(), 1u);
}

TEST(ProjectionRunner, OlderEventsReachProjectorsUpcast) {
  Upcasters upcasters = Upcasters::fromJson(parseJson(R"({
    "latest": {"patient.registered": 3},
    "upcasters": {"patient.registered": {
      "1": [{"op": "rename", "from": "x", "to": "y"}],
      "2": [{"op": "default", "field": "z", "value": 0}]}}})"));
  ProjectionLog log;
  EngineFixture f;
  std::vector<std::unique_ptr<Projector>> p;
  p.push_back(std::make_unique<RecordingProjector>("alpha", 1, false, log));
  // A second runner on the fixture's database, since the upcasters are given at construction. The
  // runner passes events through them on the way to a projector: version 1 {"x":5} is renamed to
  // {"y":5}, then gains "z":0 and arrives as version 3.
  ProjectionRunner runner(*f.db, std::move(p), [] { return Instant{}; }, upcasters);
  runner.rebuild();
  // The store writes at the built-in latest version, 1.
  EventStore store(*f.db, test::deviceContext("DEV-A"), f.clock, runner);
  auto stored = store.append({newEvent("patient.registered", "P-1", {{"x", 5}})}, kClerk);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].schemaVersion, 3);
  EXPECT_EQ(log.calls[0].payload, (Json{{"y", 5}, {"z", 0}}));
  // The upcast reaches neither the returned envelope nor the stored row: both keep version 1, and
  // the payload text keeps "x".
  EXPECT_EQ(stored[0].schemaVersion(), 1);
  EXPECT_EQ(f.scalar("SELECT schema_version FROM events"), 1);
  Statement payload = f.db->prepareOnce("SELECT payload FROM events");
  payload.step();
  EXPECT_EQ(payload.text(0), R"({"x":5})");
}

TEST(ProjectionRunner, AProjectorsRebuildRebuildsThoseSharingItsRowsAfterIt) {
  ProjectionLog log;
  std::vector<std::unique_ptr<Projector>> p;
  auto alpha = std::make_unique<RecordingProjector>("alpha", 1, false, log);
  auto beta = std::make_unique<RecordingProjector>("beta", 1, false, log);
  beta->sharing = {"alpha", "gamma"};
  p.push_back(std::move(alpha));
  p.push_back(std::move(beta));
  p.push_back(std::make_unique<RecordingProjector>("gamma", 1, false, log));
  EngineFixture f(std::move(p));
  EXPECT_EQ(f.runner->rebuild(), 4);  // beta rebuilt alpha again after itself
  // Gamma follows beta in the list and was just rebuilt on beta's account, so its own turn adds no
  // second reset. Alpha had its turn before beta and has to go again.
  EXPECT_EQ(log.resets, (std::vector<std::string>{"alpha", "beta", "alpha", "gamma"}));

  f.db->exec("UPDATE projection_cursors SET version = 7 WHERE projector = 'beta'");
  log = {};
  EXPECT_EQ(f.runner->rebuild(), 3);
  EXPECT_EQ(log.resets, (std::vector<std::string>{"beta", "alpha", "gamma"}));
  // Those it names are rebuilt with it, not the other way round.
  f.db->exec("UPDATE projection_cursors SET version = 7 WHERE projector = 'gamma'");
  log = {};
  EXPECT_EQ(f.runner->rebuild(), 1);
  EXPECT_EQ(log.resets, std::vector<std::string>{"gamma"});
}

// At every event, 2,000 rows of a page each: a rebuild of a few events outgrows a
// small page cache. Notes the cache's size and the heap's regions as it goes.
class BulkyProjector : public Projector {
 public:
  std::string name() const override { return "bulky"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override {
    // The first reset runs before the table exists, later ones find it filled; the pair of
    // statements serves both.
    db.exec("CREATE TABLE IF NOT EXISTS bulky (id INTEGER PRIMARY KEY, body BLOB)");
    db.exec("DELETE FROM bulky");
  }
  void apply(EngineDatabase& db, const EventEnvelope&) override {
    // Two bodies of 3,000 bytes do not fit in one 4 KiB page, so each row takes a page of its own.
    // Five events of 2,000 rows make the 10,000 pages the test reckons with.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO bulky (body) SELECT randomblob(3000) FROM n");
    // Read from inside apply, while the rebuild is running, because the setting is put back before
    // rebuild returns.
    Statement size = db.prepareOnce("PRAGMA cache_size");
    size.step();
    cacheSize = size.int64(0);
    regions = std::max(regions, secureHeapFigures().regions);
  }
  void rebuilt(EngineDatabase&) override {
    // Thrown after the events have been applied, when the cache is at its fullest, so the failing
    // pass tests the way back under load.
    if (fails) throw std::runtime_error("bulky fails at its end");
  }

  bool fails = false;
  std::int64_t cacheSize = 0;
  std::size_t regions = 0;
};

TEST(ProjectionRunner, ARebuildOfAFileWellPastThePageCacheRunsOnALargerOneAndGivesItBack) {
  EngineFixture f;
  std::vector<NewEvent> events;
  for (int i = 0; i < 5; ++i) events.push_back(newEvent("x.bulk", "X"));
  f.store->append(events, kClerk);
  auto owned = std::make_unique<BulkyProjector>();
  // Kept so that the test can set the flag and read the figures after ownership has passed to the
  // runner.
  BulkyProjector& bulky = *owned;
  std::vector<std::unique_ptr<Projector>> p;
  p.push_back(std::move(owned));
  ProjectionRunner runner(*f.db, std::move(p), [&f] { return f.clock.correctedNow(); });
  auto cacheSize = [&] { return f.scalar("PRAGMA cache_size"); };
  // 8 MiB, so that the rebuild's 10,000 pages (some 40 MiB) are well past it.
  f.db->exec("PRAGMA cache_size = -8192");

  // The file is small when the table is first filled: the cache stays.
  EXPECT_EQ(runner.rebuild(), 1);
  EXPECT_EQ(bulky.cacheSize, -8192);
  EXPECT_EQ(cacheSize(), -8192);

  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a rebuild that fails" : "a rebuild");
    f.db->exec("DELETE FROM projection_cursors");
    // Lets go of cached pages first, so that the starting figure does not already contain regions
    // the rebuild would otherwise have to add.
    f.db->exec("PRAGMA shrink_memory");
    const std::size_t before = secureHeapFigures().regions;
    bulky.fails = fails;
    bulky.regions = 0;
    if (fails) {
      EXPECT_THROW(runner.rebuild(), std::runtime_error);
    } else {
      EXPECT_EQ(runner.rebuild(), 1);
    }
    // Raised to twice the file (some 42 MiB), far short of the cap: the
    // rebuild's pages stay in the cache, and the heap grows by their regions.
    EXPECT_LT(bulky.cacheSize, -70 * 1024);
    // A negative cache_size counts KiB, so larger means further below zero. Twice 42 MiB is about
    // -86,000, which lies between -71,680 and -163,840.
    EXPECT_GT(bulky.cacheSize, -160 * 1024);
    EXPECT_GT(bulky.regions, before + 30);
    EXPECT_EQ(cacheSize(), -8192);
    // The regions must come back down as well as the setting, after a failure too; 12 is leeway,
    // well under the 30 the rebuild had to exceed.
    EXPECT_LE(secureHeapFigures().regions, before + 12);
  }
  EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM bulky"), 10'000);
}

}  // namespace
}  // namespace morvanta
