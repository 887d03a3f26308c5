#pragma once

#include <string>

#include "projections/projector.h"

namespace morvanta::inline registry {

// Folds the cards issued, the card fee catalogue and billing's payment
// notices into their tables. Every write replaces the whole row under its
// key, so events come in any order and twice over; a payment notice is kept
// whether or not its card is here yet.
class CardsProjector final : public Projector {
 public:
  std::string name() const override { return "cards"; }
  int version() const override { return 1; }
  // A row keeps the time of record its event had when it was applied.
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::registry
