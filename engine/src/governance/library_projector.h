#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline governance {

// Folds the portal's publications and withdrawals and the read marks made
// on workstations into the three library tables, in any order of arrival.
class LibraryProjector final : public Projector {
 public:
  std::string name() const override { return "library"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::governance
