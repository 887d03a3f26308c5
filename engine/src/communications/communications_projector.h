#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline communications {

// Folds the portal's message templates, the requests staff make, the cloud's
// outcomes of each message and the STOP replies into the three message
// tables. An outcome may arrive before its request: the message row starts
// with only its id, and the request fills in who asked, for whom and when.
// The first final outcome of a message stands.
class CommunicationsProjector final : public Projector {
 public:
  std::string name() const override { return "communications"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::communications
