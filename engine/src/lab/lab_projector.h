#pragma once

#include <memory>
#include <string>

#include "events/indexes_set_aside.h"
#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta::inline lab {

struct LabReplayWalk;

// Folds the laboratory's events, and billing's notices of laboratory
// charges, into the seven laboratory tables. Events arrive in any order: one
// about a request, specimen or result not seen yet makes a placeholder that
// the creating event fills, and a request's status, current specimen and
// results are worked out again from what is stored after every change.
// Of two cancellations, rejections, verifications, releases, referrals or
// acknowledgements, the later by time of record stands (equal times: the
// greater text), so devices agree whatever order the events came in.
class LabProjector final : public Projector {
 public:
  LabProjector();
  ~LabProjector() override;
  std::string name() const override { return "lab"; }
  int version() const override { return 2; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // Recomputes the request's status and derived columns; nothing when the
  // request is not on the device.
  static void refresh(EngineDatabase& db, const std::string& requestId);

 private:
  PutOffIds putOff_;
  // During a rebuild's replay, the requests and results it has stored.
  StoredIds storedRequests_, storedResults_;
  // During a rebuild's replay, the reports kept and the rows they go to.
  std::unique_ptr<LabReplayWalk> walked_;
  // During a rebuild's replay, the indexes made again at its end.
  IndexesSetAside setAside_;
};

}  // namespace morvanta::lab
