/*
 * Numbers, signs and stores this device's new events, and answers simple reads and counts over
 * them. In append each request becomes a signed envelope and a row; the row list feeds the event
 * inserts and then the outbox inserts, and the projectors get the envelopes last. The next
 * sequence is derived from the events table itself, so it is read in the same transaction that
 * inserts.
 */
#include "events/event_store.h"

#include "core/json.h"
#include "events/upcasters.h"

namespace morvanta {
EventStore::EventStore(EngineDatabase& db, DeviceContext device, const Clock& clock, ProjectionRunner& runner)
    : EventStore(db, std::move(device), clock, runner, UlidGenerator()) {}

EventStore::EventStore(EngineDatabase& db, DeviceContext device, const Clock& clock, ProjectionRunner& runner,
                       UlidGenerator ids)
    : db_(db), device_(std::move(device)), clock_(clock), ids_(std::move(ids)), runner_(runner) {}

std::int64_t EventStore::maxSeqOf(std::string_view deviceId) {
  Statement s = db_.prepare("SELECT MAX(device_seq) FROM events WHERE device_id = ?");
  // MAX without GROUP BY gives one row even when no event matches, so the null value, not a
  // missing row, marks a device without events.
  s.bind(1, deviceId);
  s.step();
  return s.isNull(0) ? 0 : s.int64(0);
}

std::vector<EventEnvelope> EventStore::append(const std::vector<NewEvent>& requests, const Actor& actor) {
  if (requests.empty()) return {};
  return db_.transaction([&] {
    std::vector<EventEnvelope> stored;
    stored.reserve(requests.size());
    std::vector<EventRow> rows;
    rows.reserve(requests.size());
    // Read once and then counted up in memory: with 7 held, three requests become 8, 9 and 10.
    // After a rollback the same numbers are given out again.
    std::int64_t seq = ownMaxSeq();
    for (const NewEvent& request : requests) {
      ++seq;
      EventEnvelope::Draft draft;
      draft.eventId = ids_.next();
      draft.tenantId = device_.tenantId;
      draft.facilityId = device_.facilityId;
      draft.deviceId = device_.deviceId;
      draft.deviceSeq = seq;
      draft.eventType = request.eventType;
      draft.schemaVersion = Upcasters::builtIn().latestVersion(request.eventType);
      draft.aggregateType = request.aggregateType;
      draft.aggregateId = request.aggregateId;
      draft.payload = request.payload;
      draft.blobRefs = request.blobRefs;
      draft.causationId = request.causationId;
      draft.correlationId = request.correlationId;
      draft.actorUserId = actor.userId;
      draft.actorRole = actor.role;
      draft.deviceTime = formatTime(clock_.deviceNow());
      draft.deviceTimeCorrected = formatTime(clock_.correctedNow());
      // Without a key of its own a request is keyed by its fresh event id. A key that is already
      // held makes insertAll throw, which undoes the whole batch.
      draft.idempotencyKey = request.idempotencyKey.value_or(draft.eventId);
      EventEnvelope envelope = EventEnvelope::signDraft(std::move(draft), device_.key);

      rows.push_back(EventStoreRows::toRow(envelope));
      stored.push_back(std::move(envelope));
    }
    EventStoreRows::insertAll(db_, rows);
    queue(rows);
    runner_.applyAll(stored);
    return stored;
  });
}

void EventStore::queue(const std::vector<EventRow>& rows) {
  static const EventStoreRows::ManyRowsSql sql("INSERT INTO outbox (event_id, created_at) VALUES ", "(?, ?)");
  // 70 rows go out as statements of 64, 4 and 2.
  EventStoreRows::inStatementsOfMany(rows.size(), [&](std::size_t first, std::size_t size) {
    Statement s = db_.prepare(sql.of(size));
    for (std::size_t i = 0; i < size; ++i) {
      // Two placeholders a row, counted from 1: the row at i = 3 binds 7 and 8.
      const int at = 2 * static_cast<int>(i);
      s.bind(at + 1, rows[first + i].eventId);
      s.bind(at + 2, rows[first + i].deviceTime);
    }
    s.run();
  });
}

std::vector<EventEnvelope> EventStore::byAggregate(std::string_view aggregateType, std::string_view aggregateId) {
  // The IS NULL term is 0 for events with a time and 1 for those without, which puts the latter
  // last; sorting by server_time alone would put nulls first.
  Statement rows = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                               " FROM events WHERE aggregate_type = ? AND aggregate_id = ?"
                               " ORDER BY server_time IS NULL, server_time, device_seq");
  rows.bindAll(aggregateType, aggregateId);
  std::vector<EventEnvelope> out;
  while (rows.step()) out.push_back(EventStoreRows::currentFromStatement(rows));
  return out;
}

std::int64_t EventStore::count() {
  Statement s = db_.prepare("SELECT COUNT(event_id) FROM events");
  s.step();
  return s.int64(0);
}

std::int64_t EventStore::outboxDepth() {
  Statement s = db_.prepare("SELECT COUNT(event_id) FROM outbox WHERE status = 'pending'");
  s.step();
  return s.int64(0);
}

std::int64_t EventStore::refusedWriteCount() {
  Statement s = db_.prepare("SELECT COUNT(event_id) FROM outbox WHERE status = 'failed_permanent'");
  s.step();
  return s.int64(0);
}

}  // namespace morvanta
