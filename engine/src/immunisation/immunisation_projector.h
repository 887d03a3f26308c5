#pragma once

#include <string>

#include "events/event_envelope.h"
#include "events/indexes_set_aside.h"
#include "projections/projector.h"

namespace morvanta::inline immunisation {

// Folds the five immunisation events into the immunisation tables: each
// event is one row under the id it carries, inserted or overwritten whole,
// so events come in any order and any number of times. A dose or a growth
// measurement also makes its patient's set again from the patient's rows; a
// replay of the whole log makes every set once at its end instead.
class ImmunisationProjector final : public Projector {
 public:
  std::string name() const override { return "immunisation"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

 private:
  bool replaying_ = false;
  IndexesSetAside setAside_;
};

}  // namespace morvanta::immunisation
