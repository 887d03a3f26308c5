#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline telemedicine {

// Folds the portal's bookings, cancellations, refunds and identity checks,
// and the links and attendance marks staff add, into the four telemedicine
// tables. A cancellation, refund, link or mark may arrive before its booking:
// the booking row starts as a placeholder and the booking fills it in later,
// keeping what came first.
class TelemedicineProjector final : public Projector {
 public:
  std::string name() const override { return "telemedicine"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::telemedicine
