#pragma once

#include <string>

#include "events/event_envelope.h"
#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta::inline maternity {

// Folds the six maternity events into the five maternity tables. Events
// arrive in any order and more than once: an event about a pregnancy not seen
// yet first makes a placeholder, every record goes in by its own id, and a
// pregnancy's status, delivery, latest contact and risks are worked out again
// from what is stored. Of two closings the first written (the smaller event
// id) stands, and its own re-application moves it to its new time of record.
class MaternityProjector final : public Projector {
 public:
  std::string name() const override { return "maternity"; }
  int version() const override { return 3; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // A placeholder pregnancy, made only when the pregnancy has no row.
  static void ensure(EngineDatabase& db, const std::string& pregnancyId, const std::string& patientId);
  // The pregnancy's derived columns from its stored rows; nothing else of
  // the row changes.
  static void refresh(EngineDatabase& db, const std::string& pregnancyId);

 private:
  // The pregnancies a rebuild's replay has touched, refreshed at its end.
  PutOffIds putOff_;
};

}  // namespace morvanta::maternity
