#pragma once

#include <string>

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
  // True when the result depends on an event's time of record.
  virtual bool reappliesOnTimeOfRecord() const = 0;
  // Called when a rebuild has replayed the whole log after reset, in the same
  // transaction: the place to put back device-local state that reset set aside.
  virtual void rebuilt(EngineDatabase& /*db*/) {}
};

}  // namespace morvanta
