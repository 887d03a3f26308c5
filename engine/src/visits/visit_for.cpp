/*
 * Settles which visit a charge goes to, and writes only when a new visit has to be opened.
 * visitFor runs the two lookups in turn and falls back to visitOpenedEvent; the database, event
 * store and id source all come from the caller.
 */
#include "visits/visit_for.h"

#include <algorithm>
#include <tuple>

#include "core/json.h"

namespace morvanta::inline visits {

std::optional<VisitChoice> visitById(Database& db, const std::string& visitId) {
  Statement s = db.prepare("SELECT visit_id, tariff_schedule_id FROM visits WHERE visit_id = ?");
  s.bind(1, visitId);
  if (!s.step()) return std::nullopt;
  // A null tariff schedule stays an unset value, apart from an empty text.
  return VisitChoice{s.text(0), s.optText(1)};
}

// The status test also rules out a cancelled visit that has no completion time.
std::optional<VisitChoice> newestOpenVisit(Database& db, const std::string& patientId) {
  Statement s = db.prepare(
      "SELECT visit_id, tariff_schedule_id FROM visits WHERE patient_id = ? AND completed_at IS NULL "
      "AND status NOT IN ('cancelled', 'completed') AND opened_at <> '' "
      "ORDER BY opened_at DESC, visit_id DESC LIMIT 1");
  s.bind(1, patientId);
  if (!s.step()) return std::nullopt;
  return VisitChoice{s.text(0), s.optText(1)};
}

NewEvent visitOpenedEvent(const std::string& visitId, const std::string& patientId, const VisitOpening& opening) {
  NewEvent e;
  e.eventType = "visit.opened";
  e.aggregateType = "visit";
  e.aggregateId = visitId;
  e.correlationId = visitId;
  // Fields without a value are written as null, so the payload has the same keys each time.
  e.payload = Json{{"visit_id", visitId},
                   {"patient_id", patientId},
                   {"type", opening.type},
                   {"tariff_schedule_id", nullptr},
                   {"hmo_scheme_id", nullptr},
                   {"hmo_enrollee_number", nullptr},
                   {"department_code", opening.departmentCode},
                   {"opened_at_device", opening.deviceId}};
  return e;
}

BillingVisit visitFor(Database& db, EventStore& events, UlidGenerator& ids, const VisitOpening& opening,
                      const std::string& patientId, const std::optional<std::string>& visitId, const Actor& actor) {
  std::optional<VisitChoice> found = visitId ? visitById(db, *visitId) : std::nullopt;
  // An id that is not found is no error; the search goes on with the patient's open visits.
  if (!found) found = newestOpenVisit(db, patientId);
  if (found) return {{}, std::move(found->tariffScheduleId), std::move(found->visitId)};
  const std::string id = ids.next();
  // The unset tariff schedule matches the null in the event just appended.
  return {events.append({visitOpenedEvent(id, patientId, opening)}, actor), std::nullopt, id};
}

}  // namespace morvanta::visits
