// The patient portal's tables: results put on a patient's page, the portal's
// appointment requests with the desk's answers, and online payments.
#include "db/schema.h"
#include "portal/portal_rows.h"

namespace morvanta::inline portal {

using rows::column;

// The table is a function-local static, built on the first call and returned by reference from
// then on. Each column ties a stored name to a member, so renaming a member leaves the stored name
// alone, while editing a string changes the declared definition.
const rows::Table<ResultShare>& ResultShare::table() {
  static const rows::Table<ResultShare> t(
      "result_shares", "ResultShare", {"event_id"}, column("event_id", &ResultShare::eventId),
      column("kind", &ResultShare::kind), column("request_id", &ResultShare::requestId),
      column("patient_id", &ResultShare::patientId), column("shared_by", &ResultShare::sharedBy),
      column("note", &ResultShare::note), column("shared_at", &ResultShare::sharedAt));
  return t;
}

// Holds only what was asked for. There is no outcome or status column here, since answers are rows
// of another table that carry this request_id.
const rows::Table<AppointmentRequest>& AppointmentRequest::table() {
  static const rows::Table<AppointmentRequest> t(
      "appointment_requests", "AppointmentRequest", {"request_id"}, column("request_id", &AppointmentRequest::requestId),
      column("patient_id", &AppointmentRequest::patientId),
      column("department_code", &AppointmentRequest::departmentCode),
      column("preferred_date", &AppointmentRequest::preferredDate),
      column("part_of_day", &AppointmentRequest::partOfDay), column("reason", &AppointmentRequest::reason),
      column("requested_at", &AppointmentRequest::requestedAt));
  return t;
}

// An answer has an event_id of its own and points back through request_id, so the outcome of a
// request can be recorded without touching the request's own row.
const rows::Table<AppointmentRequestAnswer>& AppointmentRequestAnswer::table() {
  static const rows::Table<AppointmentRequestAnswer> t(
      "appointment_request_answers", "AppointmentRequestAnswer", {"event_id"},
      column("event_id", &AppointmentRequestAnswer::eventId),
      column("request_id", &AppointmentRequestAnswer::requestId),
      column("outcome", &AppointmentRequestAnswer::outcome),
      column("appointment_id", &AppointmentRequestAnswer::appointmentId),
      column("note", &AppointmentRequestAnswer::note), column("answered_by", &AppointmentRequestAnswer::answeredBy),
      column("answered_at", &AppointmentRequestAnswer::answeredAt));
  return t;
}

// The amount is stored in kobo, a hundredth of a naira. paid_at and received_at are separate
// columns, so neither time overwrites the other.
const rows::Table<OnlinePayment>& OnlinePayment::table() {
  static const rows::Table<OnlinePayment> t(
      "online_payments", "OnlinePayment", {"payment_id"}, column("payment_id", &OnlinePayment::paymentId),
      column("patient_id", &OnlinePayment::patientId), column("purpose", &OnlinePayment::purpose),
      column("amount_kobo", &OnlinePayment::amountKobo),
      column("payment_reference", &OnlinePayment::paymentReference), column("paid_at", &OnlinePayment::paidAt),
      column("received_at", &OnlinePayment::receivedAt));
  return t;
}

// Each definition comes from the same static object that table() returns, so the declared columns
// and the mapped members stay in step. A new portal table needs its own line here too.
void declarePortalTables(Schema& schema) {
  schema.declare(ResultShare::table().definition());
  schema.declare(AppointmentRequest::table().definition());
  schema.declare(AppointmentRequestAnswer::table().definition());
  schema.declare(OnlinePayment::table().definition());
}

}  // namespace morvanta::portal
