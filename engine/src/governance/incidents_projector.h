#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline governance {

// Folds the reports and marks made on workstations, and the portal's
// reviews, root causes, actions, notes and closings, into the four incident
// tables. Any of them may arrive before the report: the incident (and an
// action marked before it is set) starts as a placeholder that keeps what
// came first. The earliest closing stands, and an action shows its
// earliest mark.
class IncidentsProjector final : public Projector {
 public:
  std::string name() const override { return "incidents"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::governance
