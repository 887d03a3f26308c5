#pragma once

#include <memory>
#include <string>

#include "events/indexes_set_aside.h"
#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta::inline pharmacy {

struct PharmacyReplayWalk;

// Folds prescriptions, their pricing, billing's notices of pharmacy payments,
// dispensing and every event that moves stock into the nine pharmacy tables,
// and keeps each store's level of each batch beside the movements, each
// level with its batch's columns, and each drug's levels summed by expiry.
// Events arrive in any order and more than once: writes go by primary key,
// rows not seen yet get placeholders, and what is derived (a prescription's
// status and dispensed quantity, a dispense's returned quantity) is worked
// out again from what is stored. Where two events set the same fact, which
// one stands never depends on arrival: the later pricing or count recording
// (equal times: the greater event id), the greater cancellation id, the
// first reversal notice, and one closing of a count (a sign-off over any
// abandonment; of two alike the smaller event id).
class PharmacyProjector final : public Projector {
 public:
  PharmacyProjector();
  ~PharmacyProjector() override;
  std::string name() const override { return "pharmacy"; }
  int version() const override { return 3; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // Recomputes the dispensed quantity, the last dispensing time and the
  // status; nothing when the prescription is not on the device.
  static void refreshPrescription(EngineDatabase& db, const std::string& prescriptionId);
  // Recomputes what was taken back against the dispense.
  static void refreshReturned(EngineDatabase& db, const std::string& dispenseId);
  // The kept levels worked out again by the plain sum over the movement
  // rows, joined to their batches and summed by drug and expiry: for rows
  // written straight into the tables, and to check what is kept.
  static void sumStockLevels(EngineDatabase& db);

 private:
  // During a rebuild's replay, the prescriptions to work out once at its end.
  PutOffIds putOff_;
  // During a rebuild's replay, the indexes made again at its end.
  IndexesSetAside setAside_;
  // During a rebuild's replay, what its walk of the log has shown so far.
  std::unique_ptr<PharmacyReplayWalk> walked_;
};

}  // namespace morvanta::pharmacy
