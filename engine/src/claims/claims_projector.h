#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "events/event_envelope.h"
#include "events/indexes_set_aside.h"
#include "projections/projector.h"

namespace morvanta::inline claims {

struct ClaimsReplay;

// Folds the HMO desk's pre-authorisation codes and the portal's claims, its
// remittances, closings and billed shortfalls, into the four claims tables.
// A line's paid amount and reason code are worked out again from its
// claim's stored payments after each submission and remittance, so once a
// claim's submission is in, the order the rest came in does not matter. Of
// two closings, submissions or shortfalls the last folded stands: the
// portal writes them in order.
class ClaimsProjector final : public Projector {
 public:
  ClaimsProjector();
  ~ClaimsProjector() override;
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
  // During a rebuild's replay, the claim lines and payments it has folded,
  // held in memory and stored at its end; null otherwise.
  std::unique_ptr<ClaimsReplay> replay_;
  // The tables' indexes the replay's end makes from the stored rows.
  IndexesSetAside setAside_;
};

}  // namespace morvanta::claims
