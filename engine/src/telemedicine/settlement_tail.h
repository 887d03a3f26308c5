#pragma once

// Where the hub's settlement passes left off in the event log, so that a pass
// looks only at what the events since then touched, beside what the last pass
// left with work. Kept in memory: the first pass after a start, after a
// rebuild, or after a pass that failed, looks at everything.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "db/engine_database.h"
#include "projections/projection_runner.h"

namespace morvanta::inline telemedicine {

class SettlementTail {
 public:
  // Every kind of record whose settling an event can start or change.
  struct Touched {
    std::set<std::string> patients;
    std::set<std::string> bookings;
    std::set<std::string> payments;
  };
  // What the events stored or folded again since the last call touched, and
  // the mark moved to the log's end; none when everything is to be looked at.
  std::optional<Touched> advance(EngineDatabase& db, const ProjectionRunner& runner);
  void forget() { mark_.reset(); }

 private:
  struct Mark {
    std::int64_t row = 0;
    ProjectionRunner::Refolds refolds;
  };
  std::optional<Mark> mark_;
};

}  // namespace morvanta::telemedicine
