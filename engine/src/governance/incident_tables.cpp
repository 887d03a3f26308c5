// The incident tables: reports with the portal's review, root cause and
// closing, the corrective actions with every mark made on them, and the
// managers' notes.
#include "db/schema.h"
#include "governance/incident_rows.h"

namespace morvanta::inline governance {

using rows::column;

// Keyed by incident_id. The columns a report fills with plain text pass '' as their SQL text, the
// same empty value a placeholder row has, and reported_at = '' is what the reading queries test
// for. Closing, outcome and root cause have no such text, so unset means NULL, as "closed_at IS
// NULL" expects.
const rows::Table<Incident>& Incident::table() {
  static const rows::Table<Incident> t(
      "incidents", "Incident", {"incident_id"}, column("incident_id", &Incident::incidentId),
      column("category", &Incident::category, "''"), column("severity", &Incident::severity, "''"),
      column("occurred_at", &Incident::occurredAt, "''"), column("location", &Incident::location, "''"),
      column("description", &Incident::description, "''"), column("immediate_action", &Incident::immediateAction),
      column("patient_id", &Incident::patientId), column("anonymous", &Incident::anonymous, "0"),
      column("receipt_sha256", &Incident::receiptSha256), column("reported_by", &Incident::reportedBy, "''"),
      column("reported_at", &Incident::reportedAt, "''"), column("root_cause", &Incident::rootCause),
      column("closed_at", &Incident::closedAt), column("outcome", &Incident::outcome));
  return t;
}

// Keyed by action_id. The done columns are copied from the earliest row in incident_action_marks,
// so a change made to them alone is lost when the next mark for that action is projected.
const rows::Table<IncidentAction>& IncidentAction::table() {
  static const rows::Table<IncidentAction> t(
      "incident_actions", "IncidentAction", {"action_id"}, column("action_id", &IncidentAction::actionId),
      column("incident_id", &IncidentAction::incidentId), column("description", &IncidentAction::description, "''"),
      column("owner_user_id", &IncidentAction::ownerUserId, "''"), column("due_on", &IncidentAction::dueOn, "''"),
      column("done_at", &IncidentAction::doneAt), column("done_by", &IncidentAction::doneBy),
      column("done_note", &IncidentAction::doneNote));
  return t;
}

// Keyed by the event that made the mark, not by the action, so one action can hold several marks
// and projecting an event again does not add a second row.
const rows::Table<IncidentActionMark>& IncidentActionMark::table() {
  static const rows::Table<IncidentActionMark> t(
      "incident_action_marks", "IncidentActionMark", {"event_id"}, column("event_id", &IncidentActionMark::eventId),
      column("action_id", &IncidentActionMark::actionId), column("done_at", &IncidentActionMark::doneAt),
      column("done_by", &IncidentActionMark::doneBy), column("note", &IncidentActionMark::note));
  return t;
}

// Notes are stored whether or not they are meant for the reporter; to_reporter is what the service
// filters on when it reads them.
const rows::Table<IncidentNote>& IncidentNote::table() {
  static const rows::Table<IncidentNote> t(
      "incident_notes", "IncidentNote", {"note_id"}, column("note_id", &IncidentNote::noteId),
      column("incident_id", &IncidentNote::incidentId), column("text", &IncidentNote::text),
      column("to_reporter", &IncidentNote::toReporter), column("noted_by", &IncidentNote::notedBy),
      column("noted_at", &IncidentNote::notedAt));
  return t;
}

// All four tables are declared together, since projecting a single event can touch three of them:
// a mark writes to incidents, incident_actions and incident_action_marks.
void declareIncidentTables(Schema& schema) {
  schema.declare(Incident::table().definition());
  schema.declare(IncidentAction::table().definition());
  schema.declare(IncidentActionMark::table().definition());
  schema.declare(IncidentNote::table().definition());
}

}  // namespace morvanta::governance
