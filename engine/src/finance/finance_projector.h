#pragma once

#include <optional>
#include <string>

#include "events/event_envelope.h"
#include "events/indexes_set_aside.h"
#include "events/put_off.h"
#include "finance/finance_rows.h"
#include "projections/projector.h"

namespace morvanta::inline finance {

// Folds the finance desk's eight event types into the six finance tables.
// A decision, withdrawal or payment may arrive before its request: the first
// event about a request makes a placeholder row that the raise fills in, and
// the request's status is worked out again from the stored rows after every
// event about it. A payment outranks everything; the standing decision is
// the first by (decided_at, event_id); a withdrawal wins only when strictly
// before it. Of two withdrawals the first written (the smaller event id)
// stands, and its own re-application moves its time of record, so that the
// withdrawing machine ends as every other does once the server's time lands.
class FinanceProjector final : public Projector {
 public:
  std::string name() const override { return "finance"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // The decision that sets the request's status, or none.
  static std::optional<RequestDecision> standingDecision(EngineDatabase& db, const std::string& requestId);
  static std::optional<FinanceRequest> row(EngineDatabase& db, const std::string& requestId);
  // A placeholder request row, made only when the request has none.
  static void ensure(EngineDatabase& db, const std::string& requestId);
  // The request's status from its stored rows; nothing else of the row changes.
  static void refresh(EngineDatabase& db, const std::string& requestId);

 private:
  PutOffIds putOff_;
  // During a rebuild's replay, the indexes made again at its end.
  IndexesSetAside setAside_;
};

}  // namespace morvanta::finance
