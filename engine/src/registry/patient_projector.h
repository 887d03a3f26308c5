#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "events/indexes_set_aside.h"
#include "projections/projector.h"

namespace morvanta::inline registry {

// Folds the patient events into the patient tables and into the
// registration rows of the allergy and medication lists. Events may come in
// any order: one about a patient not registered here yet first makes a
// placeholder row, which the registration completes. Between updates,
// photos, merges, unmerges and consents the later time of record wins, then
// the greater event id: each event folds the patient's record again from all
// of its events in that order.
class PatientProjector final : public Projector {
 public:
  std::string name() const override { return "patients"; }
  int version() const override { return 4; }
  // A stamp can move an event before or after another one of the patient's.
  bool reappliesOnTimeOfRecord() const override { return true; }
  // Its reset takes the registration's allergy and medication rows, on
  // which the clinical record keeps resolutions and stops.
  std::vector<std::string> sharesRowsWith() const override { return {"clinical"}; }
  PatientProjector();
  // Keeps at most this many of a replay's events in hand for the fold at
  // its end; past them the fold reads them back from the log.
  explicit PatientProjector(std::size_t eventsKeptAtMost);
  ~PatientProjector() override;
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void take(EngineDatabase& db, EventEnvelope&& envelope) override;
  // A replay of the whole log folds each patient's record once, at the end,
  // rather than once per event of the patient.
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

 private:
  struct PutOff;
  std::unique_ptr<PutOff> putOff_;  // while a replay puts the folding off
  // During a rebuild's replay, the indexes made again at its end.
  IndexesSetAside setAside_;
  std::size_t eventsKeptAtMost_ = 100000;
};

}  // namespace morvanta::registry
