/*
 * Passes signed events between the stores of two devices and checks what each keeps. Appending on
 * A numbers an event and queues it in A's outbox; receiving on B stores it, runs B's projectors
 * and moves B's watermark for A. The sequence number ties these steps together: watermarks, gaps,
 * outbox pages and re-queuing are all expressed in it. Outbox rows then move between pending,
 * synced and refused, and some tests edit the tables directly to reach a state that calls alone
 * would not give. The recorders' logs show which projectors ran, so they are cleared before a step
 * whose calls are counted.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/errors.h"
#include "engine_fixture.h"
#include "events/event_store.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::newEvent;
using test::ProjectionLog;
using test::RecordingProjector;

const Actor kSyncClerk{"U-1", "clerk"};

// The two differ in their third argument: "timed" is applied again when an event's time of record
// changes, "plain" is not. A newly received event thus makes two calls and a landed time one. The
// order matters too, as a later test takes "plain" from position 0.
std::vector<std::unique_ptr<Projector>> recorders(ProjectionLog& log) {
  std::vector<std::unique_ptr<Projector>> p;
  p.push_back(std::make_unique<RecordingProjector>("plain", 1, false, log));
  p.push_back(std::make_unique<RecordingProjector>("timed", 1, true, log));
  return p;
}

// server_time lies outside the signature, so the copy still verifies and can stand for the same
// event coming back from a server.
EventEnvelope withServerTime(const EventEnvelope& e, const char* time) {
  Json j = e.toJson();
  j["server_time"] = time;
  return EventEnvelope::fromJson(j);
}

// Device "A" writes; device "B" receives into a database of its own.
struct TwoDevices : ::testing::Test {
  // Declared before the fixtures because their projectors write into these logs: members are built
  // in this order and destroyed in reverse, so the logs outlive their users.
  ProjectionLog logA, logB;
  EngineFixture a{recorders(logA), "A"};
  EngineFixture b{recorders(logB), "B"};
  std::vector<EventEnvelope> written;  // A's events, written[i] has seq i + 1

  void SetUp() override {
    a.runner->rebuild();
    b.runner->rebuild();
  }
  void write(int n, const std::string& type = "patient.updated") {
    for (int i = 0; i < n; ++i) {
      // Events are appended one at a time, so index and sequence stay in step. The aggregate goes
      // round by index: sequences 1 and 4 belong to P-0, 2 and 5 to P-1, 3 and 6 to P-2.
      auto e = a.store->append({newEvent(type, "P-" + std::to_string(written.size() % 3))}, kSyncClerk);
      written.push_back(e[0]);
    }
  }
  std::vector<EventEnvelope> seqs(const std::vector<int>& list) {
    std::vector<EventEnvelope> out;
    // Sequences start at 1 and the vector at 0. The order of the list is kept, so a test can build
    // a batch with holes or out of order.
    for (int s : list) out.push_back(written[static_cast<std::size_t>(s - 1)]);
    return out;
  }
  void setWatermark(const std::string& device, std::int64_t seq) {
    // Writes the mark directly, without the events below it, as if B had already received that
    // far.
    b.db->exec("INSERT OR REPLACE INTO watermarks VALUES ('" + device + "', " + std::to_string(seq) + ", 't')");
  }
  std::int64_t storedCount() { return b.store->count(); }
  EventStore& store() { return *b.store; }
};

TEST_F(TwoDevices, ReceivedEventsAreStoredAsSignedAndProjected) {
  write(3);
  logB = {};
  ReceiveOutcome out = store().receive(written, true, "hub");
  EXPECT_EQ(out.stored, 3);
  EXPECT_TRUE(out.duplicates.empty() && out.refusals.empty());
  EXPECT_EQ(store().watermark("A"), 3);
  EXPECT_EQ(logB.calls.size(), 6u);  // two projectors, three events
  VerifyingKey keyA = test::deviceContext("A").key.verifyingKey();
  // P-0 holds only sequence 1 of the three. Receiving has set its origin tier to "hub", and the
  // signature must survive that.
  for (const auto& e : store().byAggregate("patient", "P-0")) {
    EXPECT_TRUE(e.verify(keyA));
    EXPECT_EQ(e.originTier(), "hub");
  }
  // B's own entry is its last written sequence, 0 while it has written nothing. It does not come
  // from a received event: on A, the watermarks table below stays empty.
  EXPECT_EQ(store().allWatermarks(), (std::map<std::string, std::int64_t>{{"A", 3}, {"B", 0}}));
  // Its own events, sent back to it, are not taken.
  EXPECT_EQ(a.store->receive(written, true, "hub").stored, 0);
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM watermarks"), 0);
}

TEST_F(TwoDevices, SequenceRules) {
  write(9);
  struct Case {
    const char* name;
    std::int64_t watermark;
    std::vector<int> held;  // received earlier, non-contiguously
    std::vector<int> batch;
    bool contiguous;
    const char* source;
    std::map<std::string, std::int64_t> cursors;
    int stored;
    std::int64_t watermarkAfter;
  };
  // With the mark at 4, a batch of 5 and 6 where 5 is already held stores only 6, yet the mark
  // passes both and ends at 6. A batch of 3 and 5 drops 3 as already covered. In the peer case
  // event 7 is held, so 6 is skipped and 8 follows on from 7, while the watermark itself stays at
  // 4. A cursor can lift the mark beyond what was stored, as 12 does, but cannot lower it.
  std::vector<Case> cases = {
      {"in sequence", 4, {}, {5, 6, 7}, true, "hub", {}, 3, 7},
      {"held event moves the mark", 4, {5}, {5, 6}, true, "hub", {}, 1, 6},
      {"below the mark is skipped", 4, {}, {3, 5}, true, "hub", {}, 1, 5},
      {"not contiguous: no gap, no move", 4, {}, {9}, false, "hub", {}, 1, 4},
      {"not contiguous with a cursor", 4, {}, {9}, false, "hub", {{"A", 12}}, 1, 12},
      {"a cursor never moves a mark back", 4, {}, {5}, true, "hub", {{"A", 2}}, 1, 5},
      {"peer: held-to mark, watermark kept", 4, {7}, {6, 8}, true, "peer", {}, 1, 4},
  };
  for (const auto& c : cases) {
    // Each case gets a new store for B, since marks and held events of one case would change the
    // result of the next. It has no projectors, as only storage is tested.
    EngineFixture fresh{{}, "B"};
    fresh.db->exec("INSERT INTO watermarks VALUES ('A', " + std::to_string(c.watermark) + ", 't')");
    std::vector<EventEnvelope> batch = seqs(c.batch);
    if (!c.held.empty()) {
      fresh.store->receive(seqs(c.held), false, "peer");
      // Puts the mark back to the case's starting value, so that the event held beforehand is the
      // only trace of the earlier receive.
      fresh.db->exec("UPDATE watermarks SET last_seq = " + std::to_string(c.watermark));
    }
    EXPECT_EQ(fresh.store->receive(batch, c.contiguous, c.source, c.cursors).stored, c.stored) << c.name;
    EXPECT_EQ(fresh.store->watermark("A"), c.watermarkAfter) << c.name;
    // The same batch again stores nothing.
    EXPECT_EQ(fresh.store->receive(batch, c.contiguous, c.source, c.cursors).stored, 0) << c.name;
  }
}

TEST_F(TwoDevices, GapUndoesTheWholeBatch) {
  write(6);
  // An event of a device that sorts before A is in the batch too.
  EngineFixture zero{{}, "0-EARLY"};
  auto early = zero.store->append({newEvent("x.done", "X")}, kSyncClerk);
  setWatermark("A", 4);
  // A's event is sequence 6 while the mark is 4, so 5 is missing. The other event is valid by
  // itself and its device sorts first, so a store that goes through devices in order has already
  // written it when the gap is found; both that event and its mark must be undone.
  std::vector<EventEnvelope> batch = {written[5], early[0]};
  try {
    store().receive(batch, true, "hub");
    FAIL();
  } catch (const SequenceGap& gap) {
    EXPECT_EQ(std::string(gap.what()), "sequence gap for A: expected 5, got 6");
    EXPECT_EQ(gap.deviceId(), "A");
    EXPECT_EQ(gap.expected(), 5);
    EXPECT_EQ(gap.got(), 6);
  }
  EXPECT_EQ(storedCount(), 0);
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM watermarks WHERE device_id = '0-EARLY'"), 0);
}

TEST_F(TwoDevices, TimesOfRecordLandOnceAndTheCloudRestamps) {
  write(1);
  store().receive(written, true, "hub");
  logB = {};
  // The event is already held, so nothing is stored, but the copy carries a time the first one
  // lacked, and that time is filled in.
  store().receive({withServerTime(written[0], "2026-03-04T06:00:00.000Z")}, true, "hub");
  ASSERT_EQ(logB.calls.size(), 1u);  // re-applied to the projector that asks, once
  EXPECT_EQ(logB.calls[0].projector, "timed");
  EXPECT_EQ(store().byAggregate("patient", "P-0")[0].serverTime(), "2026-03-04T06:00:00.000Z");

  logB = {};
  // A second time from the hub does not replace the first, and because nothing changed no
  // projector runs. Only the cloud, in the next step, may replace a time that is already set, and
  // the change is then kept as a restamp.
  store().receive({withServerTime(written[0], "2026-03-04T07:00:00.000Z")}, true, "hub");
  EXPECT_EQ(store().byAggregate("patient", "P-0")[0].serverTime(), "2026-03-04T06:00:00.000Z");
  EXPECT_TRUE(logB.calls.empty());

  store().receive({withServerTime(written[0], "2026-03-04T07:00:00.000Z")}, true, "cloud");
  EXPECT_EQ(store().byAggregate("patient", "P-0")[0].serverTime(), "2026-03-04T07:00:00.000Z");
  EXPECT_EQ(store().restamps(), (std::map<std::string, std::string>{{written[0].eventId(), "2026-03-04T07:00:00.000Z"}}));
  EXPECT_EQ(logB.calls.size(), 1u);

  // Adopting the time it already holds writes nothing new and re-applies nothing.
  logB = {};
  // The clock moves so that a rewritten restamp would show: its learned_at would be an hour later
  // than the value expected below.
  b.clock.advance(std::chrono::duration_cast<Duration>(1h));
  // The second id belongs to no stored event. It is passed over without an error and leaves no
  // restamp, so the count stays at 1.
  store().adoptTimesOfRecord({{written[0].eventId(), "2026-03-04T07:00:00.000Z"}, {"NOT-HELD", "2026-01-01T00:00:00.000Z"}});
  EXPECT_TRUE(logB.calls.empty());
  EXPECT_EQ(store().restamps().size(), 1u);
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM restamps WHERE learned_at = '2026-03-04T05:06:07.080Z'"), 1);

  // The hub stamps a time on an event that has none.
  write(1);
  store().receive({written[1]}, true, "station");
  store().learnTimeOfRecord(withServerTime(written[1], "2026-03-04T08:00:00.000Z"));
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM events WHERE server_time = '2026-03-04T08:00:00.000Z'"), 1);
  // Once it has one, another time does not land; the event is still re-applied.
  logB = {};
  store().learnTimeOfRecord(withServerTime(written[1], "2026-03-04T09:00:00.000Z"));
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM events WHERE server_time = '2026-03-04T08:00:00.000Z'"), 1);
  EXPECT_EQ(logB.calls.size(), 1u);
}

TEST_F(TwoDevices, ARepeatedRequestUnderAnotherIdIsADuplicateNotAStall) {
  NewEvent keyed = newEvent("x.done", "X");
  keyed.idempotencyKey = "request-1";
  auto first = a.store->append({keyed}, kSyncClerk);
  // The same request written again by A after it lost its copy: a new event
  // id and sequence, the same key.
  a.db->exec("DELETE FROM events");
  // The placeholder takes sequence 1, so the repeated request becomes 2 and the event after it 3.
  // Without this row the numbering would start at 1 again and clash with the first event B
  // receives.
  a.db->exec("INSERT INTO events (event_id, tenant_id, facility_id, device_id, device_seq, event_type, schema_version, "
             "aggregate_type, aggregate_id, payload, blob_refs, actor_user_id, actor_role, device_time, "
             "device_time_corrected, idempotency_key, signature, origin_tier) VALUES ('PLACEHOLDER', 't', 'f', 'A', 1, "
             "'x', 1, 'p', 'X', '{}', '[]', 'u', 'r', 't', 't', 'other', 's', 'station')");
  auto second = a.store->append({keyed, newEvent("x.next", "X")}, kSyncClerk);
  ReceiveOutcome out = store().receive({first[0], second[0], second[1]}, true, "hub");
  // Sequences 1 and 3 are stored. Sequence 2 repeats the key of 1, so it is reported by its id
  // instead; treating it as missing would hold up everything A sends after it.
  EXPECT_EQ(out.stored, 2);
  EXPECT_EQ(out.duplicates, std::vector<std::string>{second[0].eventId()});
  EXPECT_EQ(store().watermark("A"), 3);  // the mark moved past the duplicate
}

TEST_F(TwoDevices, AnEventAProjectorRefusesIsKeptAndTheBatchGoesOn) {
  write(2);
  write(1, "patient.poisoned");
  write(1);
  // The cast holds because recorders() puts "plain", a RecordingProjector, first.
  auto* plain = static_cast<RecordingProjector*>(b.runner->projectors()[0].get());
  plain->failOn = "patient.poisoned";
  ReceiveOutcome out = store().receive(written, true, "hub");
  EXPECT_EQ(out.stored, 4);
  ASSERT_EQ(out.refusals.size(), 1u);
  EXPECT_EQ(out.refusals[0].eventId, written[2].eventId());
  EXPECT_EQ(out.refusals[0].projector, "plain");
  EXPECT_EQ(out.refusals[0].error, "projector plain refuses patient.poisoned");
  EXPECT_EQ(b.runner->refusals(), out.refusals);
  // Of the four stored events "plain" has seen three and "timed" all four: a refusal undoes the
  // work of the projector that refused and not that of the other.
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM seen_plain"), 3);
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM seen_timed"), 4);
  EXPECT_EQ(store().watermark("A"), 4);

  // A later time of record re-applies around it, and a rebuild passes over it.
  store().receive({withServerTime(written[2], "2026-03-04T09:00:00.000Z")}, true, "hub");
  // Without cursors both projectors count as not built, so the rebuild covers two. "plain" still
  // refuses event 3, and it ends at three rows as before.
  b.db->exec("DELETE FROM projection_cursors");
  EXPECT_EQ(b.runner->rebuild(), 2);
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM seen_plain"), 3);
}

TEST_F(TwoDevices, OutboxPicksTheLowestSequencesWhateverTheClock) {
  // 250 pending own events, the later ones written after the clock went back.
  for (int i = 0; i < 250; ++i) {
    // From the 101st event on, the creation times lie about two hours before the first hundred.
    // Sorted by time those would come first and the page would not start at sequence 1.
    if (i == 100) a.clock.advance(-std::chrono::duration_cast<Duration>(2h));
    a.store->append({newEvent("x.done", "X")}, kSyncClerk);
  }
  auto pending = a.store->pendingOutbox();
  ASSERT_EQ(pending.size(), 200u);
  EXPECT_EQ(pending.front().deviceSeq(), 1);
  EXPECT_EQ(pending.back().deviceSeq(), 200);

  // A row whose event is gone takes no place.
  a.db->exec("INSERT INTO outbox (event_id, created_at) VALUES ('GONE', '2000-01-01T00:00:00.000Z')");
  // The added row is the oldest in the queue. If the limit of 200 were applied before the rows are
  // matched to events, it would use up a place and the page would hold 199.
  EXPECT_EQ(a.store->pendingOutbox().size(), 200u);
  EXPECT_EQ(a.store->pendingOutbox().back().deviceSeq(), 200);
}

std::vector<std::string> idsOf(const std::vector<EventEnvelope>& events) {
  std::vector<std::string> ids;
  for (const EventEnvelope& e : events) ids.push_back(e.eventId());
  return ids;
}

// B relays 300 of A's events and has 250 of its own, the later ones written
// after its clock went back: the walk hands out the pages pendingOutbox
// gives, page after page, whatever each page came to.
TEST_F(TwoDevices, OutboxWalkGivesThePagesPendingOutboxGives) {
  write(300);
  store().receive(written, true, "station");
  ASSERT_EQ(store().enqueueForeignBacklog(std::nullopt), 300);
  for (int i = 0; i < 250; ++i) {
    if (i == 100) b.clock.advance(-std::chrono::duration_cast<Duration>(2h));
    b.store->append({newEvent("own.done", "X")}, kSyncClerk);
  }
  b.db->exec("INSERT INTO outbox (event_id, created_at) VALUES ('GONE', '2000-01-01T00:00:00.000Z')");

  enum class Then { allSynced, firstHalfSynced, nextRefused, nothing };
  // 550 events are pending and a page holds 200. Step one syncs 100 and leaves 450; step two syncs
  // 200 and refuses one more, leaving 249; step three leaves 49. Step four syncs nothing, so step
  // five gets the same 49 and finishes them: 100 + 200 + 1 + 200 + 49 is 550. The last three steps
  // check that an empty queue stays empty.
  const Then steps[] = {Then::firstHalfSynced, Then::nextRefused, Then::allSynced, Then::nothing, Then::allSynced,
                        Then::allSynced, Then::allSynced, Then::allSynced};
  EventStore::OutboxWalk walk(store());
  std::size_t handedOut = 0;
  for (Then then : steps) {
    // The plain query is asked first and changes nothing, so it serves as the reference: the walk
    // must follow what was settled since its last page and hand out again what was not.
    const std::vector<EventEnvelope> expected = store().pendingOutbox();
    const std::vector<EventEnvelope> page = walk.next();
    ASSERT_EQ(idsOf(page), idsOf(expected));
    std::map<std::string, std::string> accepted;
    for (std::size_t i = 0; i < page.size(); ++i) {
      if (then == Then::allSynced || then == Then::nextRefused || (then == Then::firstHalfSynced && i < page.size() / 2)) {
        accepted[page[i].eventId()] = "2026-03-04T06:00:00.000Z";
      }
    }
    store().markSynced(accepted, "cloud");
    handedOut += accepted.size();
    if (then == Then::nextRefused) {
      // One of the next page refused for good: it leaves both alike.
      const std::vector<EventEnvelope> rest = store().pendingOutbox();
      // The refused event is taken from the page the walk has yet to hand out, so the walk must
      // drop an event that lay ahead when it took its order.
      store().markFailed({{rest.back().eventId(), "forbidden"}}, true);
      ++handedOut;
    }
  }
  EXPECT_EQ(handedOut, 550u);
  EXPECT_TRUE(walk.next().empty());
  EXPECT_EQ(store().outboxDepth(), 1);  // the row whose event is gone
}

// What becomes pending during a walk comes once the order taken is spent;
// a re-queue of what the walk has passed comes again after a restart.
TEST_F(TwoDevices, OutboxWalkTakesWhatIsQueuedMeanwhile) {
  for (int i = 0; i < 250; ++i) a.store->append({newEvent("own.done", "X")}, kSyncClerk);
  EventStore::OutboxWalk walk(*a.store);
  using Span = std::pair<std::int64_t, std::int64_t>;  // a page's first and last sequence
  // Fetches a page, marks all of it synced to the hub and returns its ends. Sequences start at 1,
  // so the pair 0, 0 can only mean an empty page.
  const auto next = [&] {
    std::vector<std::int64_t> seqs;
    std::map<std::string, std::string> accepted;
    for (const EventEnvelope& e : walk.next()) {
      seqs.push_back(e.deviceSeq());
      accepted[e.eventId()] = "2026-03-04T06:00:00.000Z";
    }
    a.store->markSynced(accepted, "hub");
    return seqs.empty() ? Span{0, 0} : Span{seqs.front(), seqs.back()};
  };
  EXPECT_EQ(next(), Span(1, 200));
  a.store->append({newEvent("own.done", "X")}, kSyncClerk);
  // The page ends at 250 although it has room for more: event 251 was queued after the walk took
  // its order and waits for the next one.
  EXPECT_EQ(next(), Span(201, 250));
  EXPECT_EQ(next(), Span(251, 251));
  // Sequences 151 to 251 are 101 events. They can be queued again because they were synced to the
  // hub only; the walk has gone past them, hence the restart.
  EXPECT_EQ(a.store->reenqueueAbove("A", 150), 101);
  walk.restart();
  EXPECT_EQ(next(), Span(151, 251));
  EXPECT_EQ(next(), Span(0, 0));
  EXPECT_EQ(a.store->outboxDepth(), 0);
}

TEST_F(TwoDevices, RelayedEventsQueueByWriterAndSequence) {
  write(3);
  store().receive(written, true, "station");
  EXPECT_EQ(store().enqueueForeignBacklog(std::nullopt), 3);
  b.store->append({newEvent("own.done", "X")}, kSyncClerk);
  auto pending = store().pendingOutbox();
  ASSERT_EQ(pending.size(), 4u);
  // Giving up the relay takes A's three events out of the queue and leaves B's own, so B still
  // sends what it wrote itself.
  EXPECT_EQ(store().relinquishForeignRelay(), 3);
  EXPECT_EQ(store().pendingOutbox().size(), 1u);
  store().markSynced({{written[0].eventId(), "2026-03-04T06:00:00.000Z"}}, "hub");
  // The first event was marked synced after the relay was given up, and that mark counts: of three
  // foreign events only two are queued.
  EXPECT_EQ(store().enqueueForeignBacklog(std::nullopt), 2);  // the synced one stays synced
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM outbox WHERE status = 'synced'"), 1);
  EXPECT_EQ(store().relinquishForeignRelay(), 2);
  // The argument names a writer to leave out. All foreign events here are A's, so nothing is
  // queued.
  EXPECT_EQ(store().enqueueForeignBacklog(std::string("A")), 0);  // the cloud's own events are not sent back
}

TEST_F(TwoDevices, MarkSyncedAndMarkFailed) {
  write(2);
  EventStore& s = *a.store;
  logA = {};
  s.markSynced({{written[0].eventId(), "2026-03-04T06:00:00.000Z"}}, "hub");
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM outbox WHERE status = 'synced' AND synced_tier = 'hub'"), 1);
  EXPECT_EQ(logA.calls.size(), 1u);  // the time landed: re-applied
  s.markSynced({{written[0].eventId(), "2026-03-04T06:30:00.000Z"}}, "hub");
  EXPECT_EQ(s.byAggregate("patient", "P-0")[0].serverTime(), "2026-03-04T06:00:00.000Z");
  // The same time the hub could not set is accepted from the cloud, and the replaced time is
  // recorded as one restamp.
  s.markSynced({{written[0].eventId(), "2026-03-04T06:30:00.000Z"}}, "cloud");
  EXPECT_EQ(s.byAggregate("patient", "P-0")[0].serverTime(), "2026-03-04T06:30:00.000Z");
  EXPECT_EQ(s.restamps().size(), 1u);

  // With false the row stays pending for another try: each failure adds to the attempt count and
  // the latest error replaces the one before. With true it leaves the queue and counts as a
  // refused write.
  s.markFailed({{written[1].eventId(), "sequence_gap"}}, false);
  s.markFailed({{written[1].eventId(), "unknown_device"}}, false);
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM outbox WHERE status = 'pending' AND attempt_count = 2 "
                     "AND last_error = 'unknown_device'"),
            1);
  s.markFailed({{written[1].eventId(), "forbidden"}}, true);
  EXPECT_EQ(s.refusedWriteCount(), 1);
}

TEST_F(TwoDevices, ReenqueueAboveByState) {
  write(8);
  EventStore& s = *a.store;
  s.markSynced({{written[3].eventId(), "2026-03-04T06:00:00.000Z"}}, "hub");
  s.markSynced({{written[4].eventId(), "2026-03-04T06:00:00.000Z"}}, "cloud");
  s.markFailed({{written[5].eventId(), "bad"}}, true);
  a.db->exec("DELETE FROM outbox WHERE event_id = '" + written[6].eventId() + "'");
  for (int i = 0; i < 3; ++i) s.markSynced({{written[static_cast<std::size_t>(i)].eventId(), "2026-03-04T06:00:00.000Z"}}, "cloud");
  // Above 3, the hub-synced 4, the refused 6 and the lost 7 are queued again, which gives 3. Event
  // 5 has reached the cloud and stays synced, and 8 was pending already, so it is not counted.
  EXPECT_EQ(s.reenqueueAbove("A", 3), 3);
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM outbox WHERE status = 'pending'"), 4);  // 4, 6, 7 and 8
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM outbox WHERE status = 'synced' AND synced_tier = 'cloud'"), 4);
}

// New files keep the outbox in its key's order, without rowids; files made
// before keep the outbox with rowids they have. Both settle alike.
struct OutboxForms : TwoDevices, ::testing::WithParamInterface<bool> {};

TEST_P(OutboxForms, QueueSettleAndRequeue) {
  const bool olderForm = GetParam();
  if (olderForm) {
    // The table is exchanged before the first write, while the queue is empty, so there are no
    // rows to carry over. Dropping it also drops its index, which is why one is created again
    // below.
    a.db->exec("DROP TABLE outbox");
    a.db->exec(
        "CREATE TABLE outbox (event_id TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', synced_tier TEXT, "
        "attempt_count INTEGER NOT NULL DEFAULT 0, last_attempt_at TEXT, last_error TEXT, created_at TEXT NOT NULL, "
        "PRIMARY KEY (event_id))");
    a.db->exec("CREATE INDEX ix_outbox_status ON outbox (status, created_at)");
  }
  EXPECT_EQ(a.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'outbox' AND sql LIKE '%WITHOUT ROWID'"),
            olderForm ? 0 : 1);
  write(5);
  EventStore& s = *a.store;
  EXPECT_EQ(s.outboxDepth(), 5);
  // One row for each event must hold in both forms, since settling and re-queuing find a row by
  // its event id.
  EXPECT_THROW(a.db->exec("INSERT INTO outbox (event_id, created_at) VALUES ('" + written[0].eventId() + "', 't')"),
               ConstraintError);
  s.markSynced({{written[0].eventId(), "2026-03-04T06:00:00.000Z"}}, "cloud");
  s.markFailed({{written[1].eventId(), "forbidden"}}, true);
  s.markFailed({{written[2].eventId(), "busy"}}, false);
  std::vector<std::int64_t> pending;
  for (const auto& e : s.pendingOutbox()) pending.push_back(e.deviceSeq());
  // Event 1 is synced and 2 refused. Event 3 failed for the moment only, so it keeps its place
  // ahead of 4 and 5.
  EXPECT_EQ(pending, (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(s.refusedWriteCount(), 1);
  EXPECT_EQ(a.scalar("SELECT attempt_count FROM outbox WHERE event_id = '" + written[2].eventId() + "'"), 1);
  a.db->exec("DELETE FROM outbox WHERE event_id = '" + written[4].eventId() + "'");
  EXPECT_EQ(s.reenqueueAbove("A", 0), 2);  // the refused one and the one whose row was lost
  // Events 3 and 4 never left the queue, 2 and 5 came back, and 1 stays out because the cloud has
  // it.
  EXPECT_EQ(s.outboxDepth(), 4);
  EXPECT_EQ(s.refusedWriteCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(NewAndOlder, OutboxForms, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Older") : std::string("New"); });

TEST_F(TwoDevices, PurgeRemovesForeignSlicesAndWhatWasBuiltFromThem) {
  write(2, "lab.requested");
  write(1, "patient.updated");
  write(1, "laboratory.misnamed");
  store().receive(written, true, "hub");
  b.store->append({newEvent("lab.requested", "OWN")}, kSyncClerk);
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM seen_plain"), 5);

  EXPECT_EQ(store().purgeForeignSlices({}), 0);
  // Matches a whole first part of the type: the two "lab.requested" events from A go, while
  // "laboratory.misnamed" stays although it begins with the same letters.
  EXPECT_EQ(store().purgeForeignSlices({"lab"}), 2);
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM events WHERE event_type LIKE 'lab.%'"), 1);  // its own stays
  // Five rows less the two purged events. What a projector built from a purged event has to go
  // with it, or the data would live on in the projection.
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM seen_plain"), 3);
  EXPECT_EQ(b.scalar("SELECT COUNT(*) FROM seen_plain WHERE event_id IN ('" + written[0].eventId() + "', '" +
                     written[1].eventId() + "')"),
            0);
  EXPECT_EQ(store().purgeForeignSlices({"l_b"}), 0);  // the prefix is literal

  // Only A has a stored mark, so one is reset. B's own entry stays at 1, since a device's own
  // sequence must not start over.
  EXPECT_EQ(store().resetForeignWatermarks(), 1);
  EXPECT_EQ(store().allWatermarks(), (std::map<std::string, std::int64_t>{{"B", 1}}));
}

}  // namespace
}  // namespace morvanta
