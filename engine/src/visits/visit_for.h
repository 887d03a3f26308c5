#pragma once

// The visit another area's operation bills against (a booking, a delivery, a
// dose), found in the visits table or opened for the purpose. The one place
// outside the visit service that reads visits for this, so that every area
// picks the same visit by the same rule.
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "visits/visit_rows.h"

namespace morvanta::inline visits {

// How an area opens a visit when the patient has none: its visit type, its
// department and this device's id.
struct VisitOpening {
  std::string type;            // "antenatal", "immunisation"
  std::string departmentCode;  // "ANC", "IMM"
  std::string deviceId;
};

// The visit found or opened: `events` is empty when an existing visit is
// used, else the one "visit.opened" appended.
struct BillingVisit {
  std::vector<EventEnvelope> events;
  std::optional<std::string> tariffScheduleId;
  std::string visitId;
};

// The visit under the id, whatever its state (a placeholder too).
struct VisitChoice {
  std::string visitId;
  std::optional<std::string> tariffScheduleId;
};
std::optional<VisitChoice> visitById(Database& db, const std::string& visitId);
// The patient's newest open visit: no completion time, status neither
// "cancelled" nor "completed", an opening time set; at equal opening times
// the greater id.
std::optional<VisitChoice> newestOpenVisit(Database& db, const std::string& patientId);

// "visit.opened" on aggregate "visit" for a new visit id, correlated with
// itself: no tariff schedule, no HMO scheme, opened at this device. It puts
// the patient in no queue.
NewEvent visitOpenedEvent(const std::string& visitId, const std::string& patientId, const VisitOpening& opening);

// The visit with `visitId` when given and on this machine; else the
// patient's newest open visit; else a new one, appended through the event
// store (inside the caller's transaction when one is open).
BillingVisit visitFor(Database& db, EventStore& events, UlidGenerator& ids, const VisitOpening& opening,
                      const std::string& patientId, const std::optional<std::string>& visitId, const Actor& actor);

}  // namespace morvanta::visits
