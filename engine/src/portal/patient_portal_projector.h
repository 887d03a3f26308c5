#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline portal {

// Folds what passes between the facility and the patient portal into four
// tables: the portal's appointment requests and online payments, the desk's
// answers, and the results staff put on a patient's page. Every row is keyed
// by its own id and written whole, so events may come in any order.
class PatientPortalProjector final : public Projector {
 public:
  std::string name() const override { return "patient_portal"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::portal
