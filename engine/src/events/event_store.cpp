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
  s.bind(1, deviceId);
  s.step();
  return s.isNull(0) ? 0 : s.int64(0);
}

std::vector<EventEnvelope> EventStore::append(const std::vector<NewEvent>& requests, const Actor& actor) {
  if (requests.empty()) return {};
  return db_.transaction([&] {
    std::vector<EventEnvelope> stored;
    stored.reserve(requests.size());
    std::int64_t seq = ownMaxSeq();
    for (const NewEvent& request : requests) {
      ++seq;
      std::string eventId = ids_.next();
      std::string deviceTime = formatTime(clock_.deviceNow());
      std::string corrected = formatTime(clock_.correctedNow());

      Json body = Json::object();
      body["event_id"] = eventId;
      body["tenant_id"] = device_.tenantId;
      body["facility_id"] = device_.facilityId;
      body["device_id"] = device_.deviceId;
      body["device_seq"] = seq;
      body["event_type"] = request.eventType;
      body["schema_version"] = Upcasters::builtIn().latestVersion(request.eventType);
      body["aggregate_type"] = request.aggregateType;
      body["aggregate_id"] = request.aggregateId;
      body["payload"] = request.payload;
      body["blob_refs"] = request.blobRefs;
      body["causation_id"] = textOrNull(request.causationId);
      body["correlation_id"] = textOrNull(request.correlationId);
      body["actor_user_id"] = actor.userId;
      body["actor_role"] = actor.role;
      body["device_time"] = deviceTime;
      body["device_time_corrected"] = corrected;
      body["idempotency_key"] = request.idempotencyKey.value_or(eventId);

      std::string signature = EventEnvelope::sign(body, device_.key);
      body["server_time"] = nullptr;
      body["signature"] = std::move(signature);
      body["origin_tier"] = "station";
      EventEnvelope envelope = EventEnvelope::fromJson(body);

      EventStoreRows::insert(db_, EventStoreRows::toRow(envelope));
      db_.prepare("INSERT INTO outbox (event_id, created_at) VALUES (?, ?)").bindAll(eventId, deviceTime).run();
      stored.push_back(std::move(envelope));
    }
    runner_.applyAll(stored);
    return stored;
  });
}

std::vector<EventEnvelope> EventStore::byAggregate(std::string_view aggregateType, std::string_view aggregateId) {
  Statement rows = db_.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                               " FROM events WHERE aggregate_type = ? AND aggregate_id = ?"
                               " ORDER BY server_time IS NULL, server_time, device_seq");
  rows.bindAll(aggregateType, aggregateId);
  std::vector<EventEnvelope> out;
  while (rows.step()) out.push_back(EventStoreRows::currentFromRow(EventStoreRows::readRow(rows)));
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
