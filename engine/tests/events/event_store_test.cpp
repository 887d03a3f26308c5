/*
 * Runs event appends through an engine that has two recording projectors, then checks the returned
 * envelopes against the event rows, outbox rows, projector tables and cursors. The fixture builds
 * the engine, rebuilds its projections and clears the shared call log before a test body starts.
 * Failure tests set failOn on the first projector so that it throws partway through a batch, then
 * count rows to see that nothing of the batch stayed. The last test needs no projectors and builds
 * an engine of its own.
 */
#include "events/event_store.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "engine_fixture.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::newEvent;
using test::ProjectionLog;
using test::RecordingProjector;

const Actor kClerk{"U-1", "records_clerk"};

struct EventStoreTest : ::testing::Test {
  // Both projectors write to this one log, which is how the tests see their calls. It is declared
  // before the engine so that it is destroyed after the projectors the engine owns.
  ProjectionLog log;
  std::unique_ptr<EngineFixture> engine;
  // Not owned: the engine holds the projector, so this pointer is good only while the engine
  // lives.
  RecordingProjector* first = nullptr;

  void SetUp() override {
    std::vector<std::unique_ptr<Projector>> projectors;
    projectors.push_back(std::make_unique<RecordingProjector>("first", 1, false, log));
    projectors.push_back(std::make_unique<RecordingProjector>("second", 1, true, log));
    // Taken before the move below, which empties the vector. Moving a unique_ptr leaves the
    // projector itself at the same address.
    first = static_cast<RecordingProjector*>(projectors[0].get());
    engine = std::make_unique<EngineFixture>(std::move(projectors));
    engine->runner->rebuild();
    // Drops anything the rebuild recorded, so the call counts in the tests cover their own appends
    // only.
    log = {};
  }
  EventStore& store() { return *engine->store; }
};

TEST_F(EventStoreTest, AppendNumbersStampsSignsAndQueues) {
  // With this offset the two device times differ: 05:06:07.080 as the clock reads it, and
  // 05:07:37.080 once the 90 seconds are added.
  engine->clock.setOffset(90s);
  auto events = store().append({newEvent("patient.registered", "P-1", {{"surname", "Okafor"}}),
                                newEvent("patient.updated", "P-1")},
                               kClerk);
  ASSERT_EQ(events.size(), 2u);
  VerifyingKey key = test::deviceContext("DEV-A").key.verifyingKey();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventEnvelope& e = events[i];
    EXPECT_EQ(e.deviceSeq(), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(e.deviceId(), "DEV-A");
    EXPECT_EQ(e.tenantId(), "TEN-1");
    EXPECT_EQ(e.schemaVersion(), 1);
    EXPECT_EQ(e.actorUserId(), "U-1");
    EXPECT_EQ(e.actorRole(), "records_clerk");
    EXPECT_EQ(e.deviceTime(), "2026-03-04T05:06:07.080Z");
    EXPECT_EQ(e.deviceTimeCorrected(), "2026-03-04T05:07:37.080Z");
    // A request that names no idempotency key takes its own event id as the key.
    EXPECT_EQ(e.idempotencyKey(), e.eventId());
    EXPECT_EQ(e.originTier(), "station");
    EXPECT_FALSE(e.serverTime().has_value());
    EXPECT_TRUE(e.verify(key));
  }
  // Both events carry the same device time, so the ids must ascend within one batch without help
  // from the clock.
  EXPECT_LT(events[0].eventId(), events[1].eventId());
  EXPECT_EQ(store().count(), 2);
  EXPECT_EQ(store().outboxDepth(), 2);
  // The outbox row is stamped with the uncorrected device time, not the one moved on by 90
  // seconds.
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM outbox WHERE created_at = '2026-03-04T05:06:07.080Z' "
                           "AND status = 'pending' AND attempt_count = 0"),
            2);

  // The stored row reads back as the same envelope, still verifying.
  auto again = store().byAggregate("patient", "P-1");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].toJson(), events[0].toJson());
  EXPECT_TRUE(again[1].verify(key));

  // The sequence runs on across calls: the batch above took 1 and 2, so this event gets 3.
  auto next = store().append({newEvent("patient.updated", "P-1")}, kClerk);
  EXPECT_EQ(next[0].deviceSeq(), 3);
}

TEST_F(EventStoreTest, EveryRowIsStoredBeforeProjectorsRunProjectorByProjector) {
  auto events = store().append({newEvent("a.done", "X"), newEvent("b.done", "X")}, kClerk);
  ASSERT_EQ(log.calls.size(), 4u);
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& c : log.calls) {
    order.emplace_back(c.projector, c.eventId);
    // Even the first projector call must see 2 stored rows, which proves that no projector ran
    // between the two inserts.
    EXPECT_EQ(c.eventsStored, 2);
  }
  // The outer loop is over projectors and the inner over events. Folding event by event would give
  // first, second, first, second instead.
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{{"first", events[0].eventId()},
                                                                      {"first", events[1].eventId()},
                                                                      {"second", events[0].eventId()},
                                                                      {"second", events[1].eventId()}}));
  // One cursor per projector, both standing on the last event of the batch.
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM projection_cursors WHERE last_event_id = '" + events[1].eventId() + "'"),
            2);
}

TEST_F(EventStoreTest, ABatchOfAnySizeStoresAndQueuesEveryEventInOrder) {
  // Rows go in many to a statement (64, then powers of two): sizes on both
  // sides of each step.
  std::vector<EventEnvelope> written;
  // For example, 65 splits into 64 and 1, 127 into 64, 32, 16, 8, 4, 2 and 1, and 200 into three
  // of 64 and one of 8.
  for (int size : {1, 3, 31, 64, 65, 127, 200}) {
    std::vector<NewEvent> requests;
    for (int i = 0; i < size; ++i) {
      // The two sizes add up to a running index over all batches, so no two events share an id or
      // payload. The batch of 31 starts at "P-4", after the 1 and 3 events before it.
      requests.push_back(newEvent("x.done", "P-" + std::to_string(written.size() + requests.size()),
                                  {{"n", static_cast<int>(written.size() + requests.size())}}));
    }
    auto stored = store().append(requests, kClerk);
    ASSERT_EQ(stored.size(), requests.size()) << size;
    written.insert(written.end(), stored.begin(), stored.end());
  }
  const auto total = static_cast<std::int64_t>(written.size());
  EXPECT_EQ(store().count(), total);
  EXPECT_EQ(store().outboxDepth(), total);
  // Rowid order is the order of insertion here, so the rows can be compared one by one with what
  // the appends returned.
  Statement rows = engine->db->prepare(std::string("SELECT ") + EventStoreRows::kColumns + " FROM events ORDER BY rowid");
  std::size_t at = 0;
  for (; rows.step(); ++at) {
    // Stops before written[at] would read past the end if the table held too many rows; the check
    // after the loop catches too few.
    ASSERT_LT(at, written.size());
    EXPECT_EQ(EventStoreRows::readEnvelope(rows).toJson(), written[at].toJson()) << at;
  }
  EXPECT_EQ(at, written.size());
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM outbox o JOIN events e ON e.event_id = o.event_id "
                           "WHERE o.created_at = e.device_time AND o.status = 'pending'"),
            total);
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM seen_first"), total);
}

TEST_F(EventStoreTest, EmptyAppendWritesNothing) {
  EXPECT_TRUE(store().append({}, kClerk).empty());
  EXPECT_EQ(store().count(), 0);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(EventStoreTest, AnyFailureLeavesNothingAndUsesNoSequence) {
  NewEvent withDouble = newEvent("x.done", "X", {{"t", 36.6}});
  NewEvent keyed = newEvent("x.done", "X");
  keyed.idempotencyKey = "request-1";
  // One way to make an append fail. A null hook means the requests fail by themselves.
  struct Case {
    const char* name;
    std::vector<NewEvent> requests;
    std::function<void()> before;
  };
  // In the first two cases a good event comes before the bad one, so there is earlier work in the
  // batch to undo. The last case starts empty and is filled below, with its repeated key at index
  // 10, in the first statement, and at 90, in the second, which covers 64 to 95.
  std::vector<Case> cases = {
      {"projector error", {newEvent("ok.done", "X"), newEvent("bad.done", "X")}, [&] { first->failOn = "bad.done"; }},
      {"double in payload", {newEvent("ok.done", "X"), withDouble}, nullptr},
      {"same key twice in one call", {keyed, keyed}, nullptr},
      {"same key twice, many rows apart", {}, nullptr},
  };
  // The two rows go in with different statements: 64 rows to one, then 32.
  for (int i = 0; i < 100; ++i) cases.back().requests.push_back(i == 10 || i == 90 ? keyed : newEvent("x.done", "X"));
  for (const auto& c : cases) {
    first->failOn.clear();
    if (c.before) c.before();
    EXPECT_ANY_THROW(store().append(c.requests, kClerk)) << c.name;
    EXPECT_EQ(store().count(), 0) << c.name;
    EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM outbox"), 0) << c.name;
    EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM seen_first"), 0) << c.name;
  }
  first->failOn.clear();
  // Getting number 1 shows that the failed appends used up no sequence numbers. It also shows that
  // their key was released, as this request carries the same one.
  EXPECT_EQ(store().append({keyed}, kClerk)[0].deviceSeq(), 1);
  // A key an earlier append used fails the whole later call.
  EXPECT_THROW(store().append({newEvent("y.done", "Y"), keyed}, kClerk), ConstraintError);
  // The unkeyed "y.done" came first in the failed call and is gone with it.
  EXPECT_EQ(store().count(), 1);
}

TEST_F(EventStoreTest, CallersTransactionRollsBackTheAppend) {
  EXPECT_THROW(engine->db->transaction([&] {
    store().append({newEvent("x.done", "X")}, kClerk);
    // Inside the transaction the append is already visible; the throw below then takes back both
    // the event and its projections.
    EXPECT_EQ(store().count(), 1);
    throw std::runtime_error("the service's own check fails");
  }),
               std::runtime_error);
  EXPECT_EQ(store().count(), 0);
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM seen_second"), 0);
}

TEST_F(EventStoreTest, AFailedAppendACallerCatchesLeavesOnlyTheCallersOtherWrites) {
  // The projectors fold the batch inside the append's own level of the
  // caller's transaction: what the first event did to them goes with the rest.
  std::string kept;
  engine->db->transaction([&] {
    kept = store().append({newEvent("ok.done", "X")}, kClerk)[0].eventId();
    // Set only after the first append, so that one succeeds and only the second call fails.
    first->failOn = "bad.done";
    EXPECT_ANY_THROW(store().append({newEvent("ok.done", "Y"), newEvent("bad.done", "Y")}, kClerk));
  });
  first->failOn.clear();
  EXPECT_EQ(store().count(), 1);
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM outbox"), 1);
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM seen_first"), 1);
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM seen_second"), 1);
  // Both cursors must be back on the kept event, although the first projector had already folded
  // one event of the failed batch.
  EXPECT_EQ(engine->scalar("SELECT COUNT(*) FROM projection_cursors WHERE last_event_id = '" + kept + "'"), 2);
  // The failed pair would have been 2 and 3; since it left no trace, 2 is still the next number.
  EXPECT_EQ(store().append({newEvent("ok.done", "Z")}, kClerk)[0].deviceSeq(), 2);
}

TEST_F(EventStoreTest, FirstOwnEventIsOneBesideOtherDevicesEvents) {
  test::ManualClock otherClock;
  // Shares the database but signs as another device. Sequences are counted per device, so its 1
  // and 2 do not push DEV-A's first event to 3.
  EventStore other(*engine->db, test::deviceContext("DEV-B"), otherClock, *engine->runner);
  other.append({newEvent("x.done", "X"), newEvent("x.done", "X")}, kClerk);
  EXPECT_EQ(store().append({newEvent("x.done", "X")}, kClerk)[0].deviceSeq(), 1);
}

TEST_F(EventStoreTest, ByAggregateListsEventsWithoutTimeOfRecordLast) {
  auto events = store().append({newEvent("a.done", "P-1"), newEvent("b.done", "P-1"), newEvent("c.done", "P-1"),
                                newEvent("d.done", "P-2")},
                               kClerk);
  // The second and first have reached the hub, in that order.
  engine->db->exec("UPDATE events SET server_time = '2026-03-04T06:00:00.000Z' WHERE event_type = 'b.done'");
  engine->db->exec("UPDATE events SET server_time = '2026-03-04T06:00:01.000Z' WHERE event_type = 'a.done'");
  std::vector<std::string> types;
  for (const auto& e : store().byAggregate("patient", "P-1")) types.push_back(e.eventType());
  // Order follows server time, not the order of writing: b at 06:00:00, a at 06:00:01, then c,
  // which has none. A plain ascending sort in SQLite would put the NULL first.
  EXPECT_EQ(types, (std::vector<std::string>{"b.done", "a.done", "c.done"}));
  EXPECT_TRUE(store().byAggregate("patient", "none").empty());
}

TEST_F(EventStoreTest, OutboxCountsByStatus) {
  auto written = store().append({newEvent("a.done", "X"), newEvent("b.done", "X"), newEvent("c.done", "X")}, kClerk);
  engine->db->exec("UPDATE outbox SET status = 'failed_permanent' WHERE event_id = '" + written[0].eventId() + "'");
  engine->db->exec("UPDATE outbox SET status = 'synced' WHERE event_id = '" + written[1].eventId() + "'");
  // Of three rows one is refused, one synced and one still pending. The depth counts the pending
  // row alone, and the refused count only the permanent failure.
  EXPECT_EQ(store().outboxDepth(), 1);
  EXPECT_EQ(store().refusedWriteCount(), 1);
}

TEST(EventRows, RowConversionsAndStoredForms) {
  test::EngineFixture engine;
  auto e = engine.store->append({newEvent("x.done", "X")}, kClerk)[0];
  EventRow row = EventStoreRows::toRow(e);
  // With no blob references or payload fields the row holds an empty JSON list and an empty
  // object, not NULL or empty text.
  EXPECT_EQ(row.blobRefs, "[]");
  EXPECT_EQ(row.payload, "{}");
  EXPECT_EQ(EventStoreRows::toRow(EventStoreRows::fromRow(row)), row);
  EXPECT_THROW(EventStoreRows::json("[]"), TypeError);
  EXPECT_THROW(EventStoreRows::jsonList("{}"), TypeError);
  EventRow broken = row;
  // Valid JSON, but not an object, so the row is refused on its type and not on its syntax.
  broken.payload = "5";
  EXPECT_THROW(EventStoreRows::fromRow(broken), TypeError);
}

}  // namespace
}  // namespace morvanta
