#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/event_rows.h"
#include "ids/ulid.h"
#include "projections/projection_runner.h"

namespace morvanta {

// A writing device's events arrived out of sequence; nothing of the batch was
// taken. The caller may leave out that device's events from `got` on.
class SequenceGap : public std::runtime_error {
 public:
  SequenceGap(std::string deviceId, std::int64_t expected, std::int64_t got);
  const std::string& deviceId() const { return deviceId_; }
  std::int64_t expected() const { return expected_; }
  std::int64_t got() const { return got_; }

 private:
  std::string deviceId_;
  std::int64_t expected_;
  std::int64_t got_;
};

// What a received batch came to. Nothing is dropped silently: an event that
// repeats another's idempotency key is named as a duplicate, and an event a
// projector refused is stored all the same and named with the refusal.
struct ReceiveOutcome {
  int stored = 0;
  std::vector<std::string> duplicates;  // event ids not taken, in batch order
  std::vector<ProjectionRefusal> refusals;
};

// The only way shared state changes on a device: numbers, stamps, signs,
// stores and queues new events and has every projector fold them, all in one
// transaction nested in the caller's.
class EventStore {
 public:
  EventStore(EngineDatabase& db, DeviceContext device, const Clock& clock, ProjectionRunner& runner);
  // With the generator of the event ids given (a simulation wants them repeatable).
  EventStore(EngineDatabase& db, DeviceContext device, const Clock& clock, ProjectionRunner& runner,
             UlidGenerator ids);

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

  // --- Events from other devices, and times of record ---

  // Stores the events this device does not hold, checks each writer's
  // sequence when `contiguous`, moves the watermarks and projects, all in one
  // transaction. The caller has verified every signature. `source` becomes
  // each stored event's origin tier; "peer" and "cloud" change the rules.
  ReceiveOutcome receive(const std::vector<EventEnvelope>& envelopes, bool contiguous, std::string_view source,
                         const std::map<std::string, std::int64_t>& cursors = {});
  // Lands the envelope's time of record on the stored event when it has none.
  void learnTimeOfRecord(const EventEnvelope& envelope);
  // Adopts the given times of record (event id to time) and remembers them.
  void adoptTimesOfRecord(const std::map<std::string, std::string>& restamps);
  std::map<std::string, std::string> restamps();

  // --- Outbox, watermarks and relay ---

  // At most 200 pending events: this device's own lowest sequences first,
  // then relayed events by writer and sequence; returned by sequence.
  std::vector<EventEnvelope> pendingOutbox();
  // The same pages, one after another, for a pass that pushes until the
  // outbox is empty: the pending events are put in order once, and each page
  // then reads only its own rows, leaving out those no longer pending. What
  // becomes pending meanwhile follows once that order is spent; after a
  // re-queue of what was already passed, restart().
  class OutboxWalk {
   public:
    explicit OutboxWalk(EventStore& store) : store_(store) {}
    std::vector<EventEnvelope> next();
    void restart();

   private:
    EventStore& store_;
    std::vector<std::string> order_;  // event ids
    std::size_t position_ = 0;        // before it, nothing is pending any more
    std::size_t handed_ = 0;          // past the last row handed out
    bool ordered_ = false;
  };
  // accepted: event id to the time of record the tier gave it.
  void markSynced(const std::map<std::string, std::string>& accepted, std::string_view tier);
  // errors: event id to the tier's refusal code.
  void markFailed(const std::map<std::string, std::string>& errors, bool permanent);
  int reenqueueAbove(std::string_view deviceId, std::int64_t above);
  int relinquishForeignRelay();
  int enqueueForeignBacklog(const std::optional<std::string>& excludedDeviceId);
  // Deletes other devices' events of the given slices and rebuilds every
  // projection from what is left, so that nothing of those slices remains.
  int purgeForeignSlices(const std::set<std::string>& prefixes);
  int resetForeignWatermarks();
  std::int64_t watermark(std::string_view deviceId);
  std::map<std::string, std::int64_t> allWatermarks();
  std::int64_t ownMaxSeq() { return maxSeqOf(device_.deviceId); }

  EngineDatabase& db() { return db_; }
  const DeviceContext& device() const { return device_; }
  const ProjectionRunner& runner() const { return runner_; }

 private:
  // The highest sequence held of the device's events, or 0.
  std::int64_t maxSeqOf(std::string_view deviceId);
  // Pending outbox rows for the device's own new events, stored in `rows`.
  void queue(const std::vector<EventRow>& rows);
  std::optional<EventRow> rowById(std::string_view eventId);
  // Nothing when the event is not held; else its time of record, if any.
  std::optional<std::optional<std::string>> heldTimeOfRecord(std::string_view eventId);
  // Re-applies the stored events of these ids, ordered by time of record
  // and sequence.
  std::vector<ProjectionRefusal> reapplyStored(const std::vector<std::string>& eventIds);
  // Sets the time of record of a held event that has none; false when none was set.
  bool landTimeOfRecord(std::string_view eventId, std::string_view time);
  // Lands the envelopes' times where the events have none, then re-applies
  // every event of the list.
  std::vector<ProjectionRefusal> timeOfRecordLanded(const std::vector<EventEnvelope>& landed);
  std::vector<ProjectionRefusal> adopt(const std::map<std::string, std::string>& times);
  std::string wallClock() const;

  EngineDatabase& db_;
  DeviceContext device_;
  const Clock& clock_;
  UlidGenerator ids_;
  ProjectionRunner& runner_;
};

}  // namespace morvanta
