#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta {

// Folds admissions, bed moves, discharges, clearances, ward deposits, bed
// nights and the nursing records into the seven ward tables. Events arrive
// in any order and more than once: rows go by key, an event about an
// admission not seen yet first makes a placeholder, and an admission's bed
// and status are worked out again from what is stored. The earliest
// discharge stands; of two clearances the first written (the smaller event
// id) stands, and its own re-application moves its time of record.
class WardProjector final : public Projector {
 public:
  std::string name() const override { return "wards"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta
