#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"

namespace morvanta {

// Folds events into a group of tables. A projector is stateless, accepts
// events in any order and leaves its tables right when given an event twice
// (a rebuild or a new time of record replays events it has seen).
class Projector {
 public:
  virtual ~Projector() = default;
  // Unique; the key of the projector's cursor.
  virtual std::string name() const = 0;
  // Changing it makes the runner rebuild the projector from the whole log.
  virtual int version() const = 0;
  // Removes everything the projector has folded.
  virtual void reset(EngineDatabase& db) = 0;
  // Folds one envelope, already at the latest schema version of its type;
  // types it does not handle are ignored.
  virtual void apply(EngineDatabase& db, const EventEnvelope& envelope) = 0;
  // The same for an envelope the caller has no further use for, as a
  // replay's walk of the log hands them: a projector that keeps events may
  // take it rather than copy it.
  virtual void take(EngineDatabase& db, EventEnvelope&& envelope) { apply(db, envelope); }
  // True when the result depends on an event's time of record.
  virtual bool reappliesOnTimeOfRecord() const = 0;
  // Projectors that keep rows in this one's tables, which its reset takes
  // away: whenever this one is rebuilt, they are rebuilt after it, in the
  // same transaction.
  virtual std::vector<std::string> sharesRowsWith() const { return {}; }
  // Called when a rebuild has replayed the whole log after reset, in the same
  // transaction: the place to put back device-local state that reset set aside.
  virtual void rebuilt(EngineDatabase& /*db*/) {}
  // A rebuild's replay of the whole log, after reset, runs between these two,
  // every event of the log already stored: a projector may put off until the
  // end work that the whole log lets it do once rather than per event. Not
  // called when the replay goes event by event to find a refusal; a reset
  // drops whatever was put off.
  virtual void replayBegins(EngineDatabase& /*db*/) {}
  virtual void replayEnds(EngineDatabase& /*db*/) {}
};

// The id of the record an event acts on: the payload's text under `key`
// when it has a non-empty one, else the event's aggregate id.
inline std::string entityId(const EventEnvelope& e, std::string_view key) {
  std::optional<std::string> id = textAt(e.payload(), key);
  return id && !id->empty() ? *id : e.aggregateId();
}

// (time a, id a) sorts after (time b, id b): plain text comparison, which
// for times in the event time format is time order.
inline bool laterStamp(const std::string& timeA, const std::string& idA, const std::string& timeB,
                       const std::string& idB) {
  return timeA > timeB || (timeA == timeB && idA > idB);
}

// The later of a row's stored time and an event's: the stored one when it
// is present and not earlier.
inline std::string laterTime(const std::string& stored, const std::string& time) {
  return !stored.empty() && stored >= time ? stored : time;
}

}  // namespace morvanta
