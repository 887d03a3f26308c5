#pragma once

#include <optional>
#include <string>

#include "events/event_envelope.h"
#include "events/indexes_set_aside.h"
#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta::inline theatre {

// Folds the theatre's events, the pharmacy's notices of theatre stores and
// billing's notices of theatre charges into the ten theatre tables, and
// keeps the store's levels beside its movements. Events
// arrive in any order and more than once: rows go by keys taken from the
// event, an event about a case not seen yet first makes a placeholder, and
// a case's theatre, time and status are worked out again from what is
// stored. The earliest start stands; of two cancellations, or two reversals
// of one receipt, the first written (the smaller event id) stands, and its
// own re-application moves its time of record. A payload time is kept only
// as this system writes times, so that every device orders it alike.
class TheatreProjector final : public Projector {
 public:
  std::string name() const override { return "theatre"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // A placeholder case row, made only when the case has none.
  static void ensure(EngineDatabase& db, const std::string& caseId);
  // The placement the event makes, in place of its earlier fold.
  static void move(EngineDatabase& db, const EventEnvelope& e, const std::string& caseId,
                   const std::optional<std::string>& reason, const std::string& movedBy);
  // The case's theatre and time from its latest placement, and its status
  // from the stored facts; nothing else of the row changes.
  static void refresh(EngineDatabase& db, const std::string& caseId);
  // The store's kept lines worked out again from the movement rows, and
  // each batch's level by the plain sum over them: at a replay's end, for
  // rows written straight into the tables, and to check what is kept.
  static void sumStoreLevels(EngineDatabase& db);

 private:
  PutOffIds putOff_;
  // During a rebuild's replay, the indexes made again at its end.
  IndexesSetAside setAside_;
};

}  // namespace morvanta::theatre
