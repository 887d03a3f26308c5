#pragma once

#include <string>

#include "events/indexes_set_aside.h"
#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta::inline radiology {

// Folds radiology's events, and billing's notices of radiology charges, into
// the five radiology tables. Events arrive in any order: one about a request
// or report not seen yet makes a placeholder that the creating event fills,
// and a request's status, latest and released report and critical flag are
// worked out again from what is stored after every change. Of two bookings,
// cancellations, releases, referrals or acknowledgements the later by time
// of record stands, of two performances the earlier; equal times go to the
// greater texts, never to arrival, so devices agree whatever order the
// events came in.
class RadiologyProjector final : public Projector {
 public:
  std::string name() const override { return "radiology"; }
  int version() const override { return 1; }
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
  // During a rebuild's replay, the requests and reports it has stored.
  StoredIds storedRequests_, storedReports_;
  // During a rebuild's replay, the indexes made again at its end.
  IndexesSetAside setAside_;
};

}  // namespace morvanta::radiology
