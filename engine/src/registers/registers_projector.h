#pragma once

#include <string>

#include "events/event_envelope.h"
#include "projections/projector.h"

namespace morvanta::inline registers {

// Folds the six register events into the six register tables, one row per
// event, written whole by insert-or-update. It reads no table and refuses
// nothing: a value that is no text of at least one character takes its
// fallback. A second certificate, case or submission adds a row of its own;
// the register's readers decide which one counts.
class RegistersProjector final : public Projector {
 public:
  std::string name() const override { return "registers"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
};

}  // namespace morvanta::registers
