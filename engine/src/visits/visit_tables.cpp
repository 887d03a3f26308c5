// The visit, queue, appointment and recall tables. No column has a default:
// the visit projector gives every one.
#include "db/schema.h"
#include "visits/visit_report_lines.h"
#include "visits/visit_rows.h"

namespace morvanta::inline visits {

using rows::column;

// Pairs each column of the visits table with the Visit member that holds it, with visit_id as the
// key. The names are plain text to the compiler, and plainSelect repeats some of them inside its
// SQL, so a column renamed here must be renamed there too.
const rows::Table<Visit>& Visit::table() {
  // Built once, at the first call, and shared by later ones, so callers may keep the reference.
  static const rows::Table<Visit> t(
      "visits", "Visit", {"visit_id"}, column("visit_id", &Visit::visitId), column("patient_id", &Visit::patientId),
      column("type", &Visit::type), column("status", &Visit::status),
      column("department_code", &Visit::departmentCode), column("tariff_schedule_id", &Visit::tariffScheduleId),
      column("hmo_scheme_id", &Visit::hmoSchemeId), column("hmo_enrollee_number", &Visit::hmoEnrolleeNumber),
      column("triage_category", &Visit::triageCategory), column("opened_at", &Visit::openedAt),
      column("opened_at_device", &Visit::openedAtDevice), column("opened_event_id", &Visit::openedEventId),
      column("completed_at", &Visit::completedAt), column("completed_event_id", &Visit::completedEventId),
      column("outcome", &Visit::outcome), column("cancel_reason", &Visit::cancelReason),
      column("updated_at", &Visit::updatedAt));
  return t;
}

// Keyed by entry_id and not by visit_id, so one visit can hold several queue entries. Of the
// called, in-room and done times, plainSelect and the wait times take the first that is set, in
// that order.
const rows::Table<QueueEntry>& QueueEntry::table() {
  static const rows::Table<QueueEntry> t(
      "queue_entries", "QueueEntry", {"entry_id"}, column("entry_id", &QueueEntry::entryId),
      column("visit_id", &QueueEntry::visitId), column("patient_id", &QueueEntry::patientId),
      column("ticket_number", &QueueEntry::ticketNumber), column("department_code", &QueueEntry::departmentCode),
      column("priority", &QueueEntry::priority), column("status", &QueueEntry::status),
      column("entered_at", &QueueEntry::enteredAt), column("entered_event_id", &QueueEntry::enteredEventId),
      column("called_at", &QueueEntry::calledAt), column("called_event_id", &QueueEntry::calledEventId),
      column("room", &QueueEntry::room), column("in_room_at", &QueueEntry::inRoomAt),
      column("done_at", &QueueEntry::doneAt), column("ended_event_id", &QueueEntry::endedEventId),
      column("transferred_to", &QueueEntry::transferredTo), column("left_reason", &QueueEntry::leftReason),
      column("updated_at", &QueueEntry::updatedAt));
  return t;
}

// The key is the appointment's own id and visit_id an ordinary column, so the key does not stop
// two appointments from naming the same visit.
const rows::Table<Appointment>& Appointment::table() {
  static const rows::Table<Appointment> t(
      "appointments", "Appointment", {"appointment_id"}, column("appointment_id", &Appointment::appointmentId),
      column("patient_id", &Appointment::patientId), column("clinician_user_id", &Appointment::clinicianUserId),
      column("resource", &Appointment::resource), column("starts_at", &Appointment::startsAt),
      column("duration_minutes", &Appointment::durationMinutes), column("type", &Appointment::type),
      column("status", &Appointment::status), column("notes", &Appointment::notes),
      column("visit_id", &Appointment::visitId), column("booked_at", &Appointment::bookedAt),
      column("booked_event_id", &Appointment::bookedEventId), column("updated_at", &Appointment::updatedAt),
      column("updated_event_id", &Appointment::updatedEventId));
  return t;
}

// The key is visit_id, so a visit has at most one recall row.
const rows::Table<Recall>& Recall::table() {
  static const rows::Table<Recall> t(
      "recalls", "Recall", {"visit_id"}, column("visit_id", &Recall::visitId),
      column("patient_id", &Recall::patientId), column("recall_on", &Recall::recallOn),
      column("reason", &Recall::reason), column("set_at", &Recall::setAt), column("set_event_id", &Recall::setEventId),
      column("satisfied_by_visit_id", &Recall::satisfiedByVisitId));
  return t;
}

// The eleven expressions match the eleven columns of visit_report_lines by place, so the two must
// be kept in step. The test on entered_at stands in the join and not in WHERE, so that a visit
// with no entered entry still gives a line. Two entered entries give two lines; none gives one
// line with entry_id '' and NULL in the last four columns.
std::string VisitReportLines::plainSelect() {
  // An empty time counts as not set: called_at '' with in_room_at '09:10' gives '09:10'. The last
  // column is filled only for status 'left', from ended_event_id or, when that is empty or NULL,
  // from entered_event_id.
  return "SELECT v.opened_at, v.visit_id, COALESCE(q.entry_id, ''), v.type, v.department_code, v.patient_id, "
         "v.opened_event_id, q.status, q.entered_at, "
         "COALESCE(NULLIF(q.called_at, ''), NULLIF(q.in_room_at, ''), NULLIF(q.done_at, '')), "
         "CASE WHEN q.status = 'left' THEN COALESCE(NULLIF(q.ended_event_id, ''), q.entered_event_id) END "
         "FROM visits AS v LEFT JOIN queue_entries AS q ON q.visit_id = v.visit_id AND q.entered_at <> '' "
         "WHERE v.opened_at <> '' AND v.status <> 'cancelled'";
}

void declareVisitTables(Schema& schema) {
  schema.declare(Visit::table().definition());
  schema.declare(QueueEntry::table().definition());
  schema.declare(Appointment::table().definition());
  schema.declare(Recall::table().definition());

  // Each visit opened and not cancelled, once for each of its entries that
  // has been entered, or once alone when it has none: what the report of
  // visits by type reads of it and of them, in the order of opening. Kept by
  // the visit projector in the same transaction as the rows it comes from.
  TableDef lines{"visit_report_lines",
                 {textNotNull("opened_at"), textNotNull("visit_id"), textNotNull("entry_id"), textNotNull("type"),
                  textNotNull("department_code"), textNotNull("patient_id"), textNotNull("opened_event_id"),
                  text("entry_status"), text("entered_at"), text("first_set_at"), text("left_event_id")},
                 {"opened_at", "visit_id", "entry_id"},
                 {}};
  // Rows are stored in the order of the key itself, so reading by opened_at needs no second index.
  // SQLite takes no NULL in the key of such a table, so a missing entry has to be written as ''.
  lines.withoutRowid = true;
  schema.declare(std::move(lines));
}

}  // namespace morvanta::visits
