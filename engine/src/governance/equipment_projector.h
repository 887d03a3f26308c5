#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline governance {

// Folds the portal's register and fridge ranges, and the services,
// breakdowns, restorations and fridge readings the devices record, into the
// equipment tables. Register events are applied as they come (the portal is
// their one author); every other row is keyed by its own id, so any order of
// arrival ends the same. A range before its item makes a fridge placeholder.
class EquipmentProjector final : public Projector {
 public:
  std::string name() const override { return "equipment"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::governance
