/*
 * Turns incident events into rows of the four incident tables. For each event of a known type,
 * apply first makes sure the incident has a row, then hands the event to the handler listed for
 * its type. Events may arrive before the report they belong to, so handlers update rows that may
 * still be placeholders, and marks and closings are settled by time rather than by arrival. The
 * tables can be emptied with reset and filled again from the events.
 */
#include "governance/incidents_projector.h"

#include <array>
#include <optional>
#include <string_view>

#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "governance/incident_rows.h"

namespace morvanta::inline governance {
namespace {

// A text member, or the fallback when it is missing or not a text.
std::string incidentTextOr(const Json& p, std::string_view key, const std::string& fallback) {
  return payload::string(p, key).value_or(fallback);
}

// Falls back to the aggregate id, which the incident service sets to the incident's id.
std::string incidentIdOf(const EventEnvelope& e) { return incidentTextOr(e.payload(), "incident_id", e.aggregateId()); }
std::string incidentActionIdOf(const EventEnvelope& e) { return incidentTextOr(e.payload(), "action_id", e.eventId()); }

// An UPDATE is enough because apply has already inserted the row. Setting reported_at is what
// turns a placeholder into a reported incident. If a review had already set "fall" and the report
// says "other", "fall" stays.
void incidentReported(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = incidentIdOf(e);
  const std::string at = e.timeOfRecord();
  // A review projected first keeps its category and severity.
  db.prepare(
        "UPDATE incidents SET category = CASE WHEN category = '' THEN ? ELSE category END, "
        "severity = CASE WHEN severity = '' THEN ? ELSE severity END, occurred_at = ?, location = ?, "
        "description = ?, immediate_action = ?, patient_id = ?, anonymous = ?, receipt_sha256 = ?, "
        "reported_by = ?, reported_at = ? WHERE incident_id = ?")
      .bindAll(incidentTextOr(p, "category", "other"), incidentTextOr(p, "severity", "low"),
               incidentTextOr(p, "occurred_at", at), incidentTextOr(p, "location", ""),
               incidentTextOr(p, "description", ""), payload::string(p, "immediate_action"),
               payload::string(p, "patient_id"), std::int64_t{payload::isTrue(p, "anonymous") ? 1 : 0},
               payload::string(p, "receipt_sha256"), incidentTextOr(p, "reported_by", e.actorUserId()), at, id)
      .run();
}

void incidentReviewed(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  db.prepare("UPDATE incidents SET category = ?, severity = ? WHERE incident_id = ?")
      .bindAll(incidentTextOr(p, "category", "other"), incidentTextOr(p, "severity", "low"), incidentIdOf(e))
      .run();
}

void incidentRootCauseRecorded(EngineDatabase& db, const EventEnvelope& e) {
  db.prepare("UPDATE incidents SET root_cause = ? WHERE incident_id = ?")
      .bindAll(payload::string(e.payload(), "root_cause"), incidentIdOf(e))
      .run();
}

// Inserts an action with no owner, and leaves an existing row as it is, so calling it again loses
// nothing.
void ensureIncidentAction(EngineDatabase& db, const std::string& actionId, const std::string& incidentId) {
  IncidentAction placeholder;
  placeholder.actionId = actionId;
  placeholder.incidentId = incidentId;
  rows::insertIfAbsent(db, placeholder);
}

// Leaves the done columns alone, so an action marked done before its description arrived is still
// done afterwards.
void incidentActionSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string actionId = incidentActionIdOf(e);
  const std::string incidentId = incidentIdOf(e);
  ensureIncidentAction(db, actionId, incidentId);
  db.prepare("UPDATE incident_actions SET incident_id = ?, description = ?, owner_user_id = ?, due_on = ? "
             "WHERE action_id = ?")
      .bindAll(incidentId, incidentTextOr(p, "description", ""), incidentTextOr(p, "owner_user_id", ""),
               incidentTextOr(p, "due_on", ""), actionId)
      .run();
}

// The mark must be stored before the update, which picks from all marks of the action. With marks
// at 10:00 and 09:00, the action ends with the one from 09:00 in either order of arrival.
void incidentActionDone(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string actionId = incidentActionIdOf(e);
  ensureIncidentAction(db, actionId, incidentIdOf(e));
  rows::upsert(db, IncidentActionMark{e.eventId(), actionId, e.timeOfRecord(),
                                      incidentTextOr(p, "done_by", e.actorUserId()), payload::string(p, "note")});
  // The earliest mark stands, whichever arrived first; a tie goes to the id.
  db.prepare(
        "UPDATE incident_actions SET (done_at, done_by, done_note) = (SELECT done_at, done_by, note "
        "FROM incident_action_marks WHERE action_id = ?1 ORDER BY done_at, event_id LIMIT 1) WHERE action_id = ?1")
      .bindAll(actionId)
      .run();
}

// Keyed by note_id, or by the event's own id when the payload has none, so a repeated note
// replaces its row.
void incidentNoted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, IncidentNote{incidentTextOr(p, "note_id", e.eventId()), incidentIdOf(e),
                                incidentTextOr(p, "text", ""), payload::isTrue(p, "to_reporter"),
                                incidentTextOr(p, "noted_by", e.actorUserId()), e.timeOfRecord()});
}

// A closed incident stays closed by its first closing: the earliest, so that
// every order of arrival ends the same (at one time, the outcome that sorts
// first, none before any).
void incidentClosed(EngineDatabase& db, const EventEnvelope& e) {
  // With 09:00 and "b" stored, a closing at 08:00 replaces it, one at 10:00 changes nothing, and
  // one at 09:00 with "a" wins the tie. A missing outcome needs its own test because in SQL a
  // comparison with NULL is never true.
  db.prepare(
        "UPDATE incidents SET closed_at = ?1, outcome = ?2 WHERE incident_id = ?3 AND (closed_at IS NULL OR "
        "?1 < closed_at OR (?1 = closed_at AND ((?2 IS NULL AND outcome IS NOT NULL) OR ?2 < outcome)))")
      .bindAll(e.timeOfRecord(), payload::string(e.payload(), "outcome"), incidentIdOf(e))
      .run();
}

// This list also decides which events apply accepts, so a new type needs only its handler and an
// entry here; the array size must match.
constexpr std::array<EventHandler, 7> kIncidentHandlers = {{
    {"incident.reported", incidentReported},
    {"incident.reviewed", incidentReviewed},
    {"incident.root_cause_recorded", incidentRootCauseRecorded},
    {"incident.action_set", incidentActionSet},
    {"incident.action_done", incidentActionDone},
    {"incident.noted", incidentNoted},
    {"incident.closed", incidentClosed},
}};

bool isIncidentType(std::string_view type) {
  for (const EventHandler& h : kIncidentHandlers) {
    if (h.eventType == type) return true;
  }
  return false;
}

}  // namespace

// The marks must go with the rest: one left behind could still win as the earliest when the events
// are applied again.
void IncidentsProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"incidents", "incident_actions", "incident_notes", "incident_action_marks"});
}

// The type test comes first because incidentIdOf falls back to the aggregate id; without it, an
// event about something else would leave a placeholder incident under that id.
void IncidentsProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  if (!isIncidentType(e.eventType())) return;
  // Whatever names an incident makes sure it has a row.
  Incident placeholder;
  placeholder.incidentId = incidentIdOf(e);
  // Must run before the handler, as an UPDATE on a missing row changes nothing and the event's
  // content would be lost.
  rows::insertIfAbsent(db, placeholder);
  dispatchByType(kIncidentHandlers, db, e);
}

}  // namespace morvanta::governance
