#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "events/event_envelope.h"
#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta {

// Folds the HMO desk's pre-authorisation codes and the portal's claims, its
// remittances, closings and billed shortfalls, into the four claims tables.
// A line's paid amount and reason code are worked out again from its
// claim's stored payments after each submission and remittance, so once a
// claim's submission is in, the order the rest came in does not matter. Of
// two closings, submissions or shortfalls the last folded stands: the
// portal writes them in order.
class ClaimsProjector final : public Projector {
 public:
  std::string name() const override { return "claims"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return false; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // Each line's paid amount and reason code from the claim's payments.
  static void repay(EngineDatabase& db, const std::string& claimId);
  // The elements of a payload's list that are objects; none when the value
  // is not a list.
  static std::vector<const Json*> list(const Json& value);

 private:
  // During a rebuild's replay, the claims to repay once at its end.
  PutOffIds putOff_;
};

}  // namespace morvanta
