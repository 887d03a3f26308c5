#pragma once

#include <string>

#include "events/event_envelope.h"
#include "projections/projector.h"

namespace morvanta {

// Folds the five immunisation events into the immunisation tables: each
// event is one row under the id it carries, inserted or overwritten whole.
// It reads nothing, so events come in any order and any number of times.
class ImmunisationProjector final : public Projector {
 public:
  std::string name() const override { return "immunisation"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta
