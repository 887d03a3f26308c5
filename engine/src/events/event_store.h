#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/event_rows.h"
#include "ids/ulid.h"
#include "projections/projection_runner.h"

namespace morvanta {

// The only way shared state changes on a device: numbers, stamps, signs,
// stores and queues new events and has every projector fold them, all in one
// transaction nested in the caller's.
class EventStore {
 public:
  EventStore(EngineDatabase& db, DeviceContext device, const Clock& clock, ProjectionRunner& runner);

  // Every event row and outbox row is in place before any projector runs; any
  // failure leaves no event, no outbox row, no projection and no sequence
  // number used.
  std::vector<EventEnvelope> append(const std::vector<NewEvent>& requests, const Actor& actor);

  // The record's events, oldest first by time of record; those without one
  // (this device's newest, not yet accepted) come last, by sequence.
  std::vector<EventEnvelope> byAggregate(std::string_view aggregateType, std::string_view aggregateId);
  std::int64_t count();
  std::int64_t outboxDepth();
  std::int64_t refusedWriteCount();

  EventEnvelope fromRow(const EventRow& row) const { return EventStoreRows::fromRow(row); }

  EngineDatabase& db() { return db_; }
  const DeviceContext& device() const { return device_; }

 private:
  std::int64_t lastOwnSeq();

  EngineDatabase& db_;
  DeviceContext device_;
  const Clock& clock_;
  UlidGenerator ids_;
  ProjectionRunner& runner_;
};

}  // namespace morvanta
