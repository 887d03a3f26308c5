#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "events/event_envelope.h"
#include "projections/projector.h"

namespace morvanta::inline workforce {

// Folds the portal's shifts, leave entitlements, attendance points, rosters
// and badges and the stations' leave requests, decisions, withdrawals and
// badge scans into the nine workforce tables. A text of the wrong kind takes
// its fallback; a number where one must be that is not one (or a list of
// devices that is not a list) is malformed and raises TypeError, which the
// runner records as a refusal of a received event.
//
// The portal is one author writing in sequence, so its catalogue events
// apply last-wins; a roster week or a badge is replaced only by one whose
// time of record is not earlier than the stored one.
class WorkforceProjector final : public Projector {
 public:
  std::string name() const override { return "workforce"; }
  int version() const override { return 1; }
  bool reappliesOnTimeOfRecord() const override { return true; }
  void reset(EngineDatabase& db) override;
  void apply(EngineDatabase& db, const EventEnvelope& envelope) override;

  // The member when it is a JSON string (the empty one included); none for
  // anything else or when missing.
  static std::optional<std::string> s(const Json& payload, std::string_view key);
  // The list's elements that are objects, in order; none when the member is
  // no list.
  static std::vector<const Json*> list(const Json& payload, std::string_view key);
  // The leave request's row, made from its id alone when there is none yet.
  static void ensure(EngineDatabase& db, const std::string& leaveId);
};

}  // namespace morvanta::workforce
