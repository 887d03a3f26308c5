#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta {

// Folds the patient events into the patient tables and into the
// registration rows of the allergy and medication lists. Events may come in
// any order: one about a patient not registered here yet first makes a
// placeholder row, which the registration completes. Between updates,
// photos, merges, unmerges and consents the event applied last wins.
class PatientProjector final : public Projector {
 public:
  std::string name() const override { return "patients"; }
  int version() const override { return 3; }
  // Rows keep the times written from the corrected device time; only a
  // rebuild writes the stamped ones.
  bool reappliesOnTimeOfRecord() const override { return false; }
  // Its reset takes the registration's allergy and medication rows, on
  // which the clinical record keeps resolutions and stops.
  std::vector<std::string> sharesRowsWith() const override { return {"clinical"}; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta
