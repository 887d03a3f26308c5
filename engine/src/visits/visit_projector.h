#pragma once

#include <set>
#include <string>
#include <string_view>

#include "events/put_off.h"
#include "projections/projector.h"

namespace morvanta::inline visits {

// Folds the visit, queue, appointment and recall events into their tables,
// and a triage's readings into `vitals` (source "triage"). Events arrive in
// any order: one about a record not seen yet first makes a placeholder; two
// events that compete for one field are decided by (time of record, event
// id), never by arrival; a queue entry is derived again from all its stored
// events each time one of them arrives. So a rebuild gives the rows that
// live application gave.
class VisitProjector final : public Projector {
 public:
  std::string name() const override { return "visits"; }
  // At 5 since the visits' report lines came in: a stored database rebuilds
  // them from its visits and entries.
  int version() const override { return 5; }
  // Applied again when a stamp lands, every handler moves the times it took
  // from that event to the new time of record.
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;
  void replayBegins(EngineDatabase& db) override;
  void replayEnds(EngineDatabase& db) override;

  // "completed", "admitted", "referred" and "cancelled" close a visit.
  static bool isTerminalVisit(std::string_view status);
  // "waiting", "called" and "in_room"; any other status is not open.
  static bool isOpenEntry(std::string_view status);

 private:
  PutOffIds putOff_;
  // Set from a replay's beginning to its end: the visits' report lines are
  // written once, at the end, rather than again at each event.
  bool replaying_ = false;
  // The visits whose rows or entries the event being folded wrote.
  std::set<std::string> linesDue_;
};

}  // namespace morvanta::visits
