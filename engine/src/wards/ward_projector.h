#pragma once

#include <string>

#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta::inline wards {

// Folds admissions, bed moves, discharges, clearances, ward deposits, bed
// nights and the nursing records into the seven ward tables. Events arrive
// in any order and more than once: rows go by key, an event about an
// admission not seen yet first makes a placeholder, and an admission's bed
// and status are worked out again from what is stored. The earliest
// discharge stands; of two clearances the first written (the smaller event
// id) stands, and its own re-application moves its time of record. Beside
// them it keeps the stays whose nights are not settled for good, which a
// rebuild works out once per stay at the end.
class WardProjector final : public Projector {
 public:
  std::string name() const override { return "wards"; }
  int version() const override { return 3; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

 private:
  PutOffIds putOff_;
};

// Works `unsettled_stays` out again for every stay, from the stays and
// their nights as stored: for rows written straight into those tables.
void keepUnsettledStays(EngineDatabase& db);

}  // namespace morvanta::wards
