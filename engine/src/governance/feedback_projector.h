#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline governance {

// Folds the submissions made on workstations (and on the public page), and
// the portal's acknowledgements, responses and resolutions, into the two
// feedback tables. A decision or a response may arrive before the
// submission: the item starts as a placeholder, and the submission fills
// its own columns without touching the decisions.
class FeedbackProjector final : public Projector {
 public:
  std::string name() const override { return "feedback"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::governance
