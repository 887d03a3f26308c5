// The telemedicine tables: the portal's bookings with their cancellation and
// refund, the meeting links and attendance marks staff add, and the portal's
// identity checks. Their indexes are in the schema's list.
#include "db/schema.h"
#include "telemedicine/tele_rows.h"

namespace morvanta::inline telemedicine {

using rows::column;

// One row per booking, keyed by booking_id, which the booked, cancelled and refunded events each
// fill in part. An empty booked_at marks a row whose booking has not come yet, and readers pass
// over it. cancelled_at and refunded_at stay null until their event, and settlement takes a value
// there as the sign to act.
const rows::Table<TeleBooking>& TeleBooking::table() {
  static const rows::Table<TeleBooking> t(
      "tele_bookings", "TeleBooking", {"booking_id"}, column("booking_id", &TeleBooking::bookingId),
      column("patient_id", &TeleBooking::patientId), column("doctor_user_id", &TeleBooking::doctorUserId),
      column("starts_at", &TeleBooking::startsAt), column("ends_at", &TeleBooking::endsAt),
      column("service_id", &TeleBooking::serviceId), column("price_kobo", &TeleBooking::priceKobo),
      column("paid_kobo", &TeleBooking::paidKobo), column("payment_reference", &TeleBooking::paymentReference),
      column("booked_at", &TeleBooking::bookedAt), column("cancelled_by", &TeleBooking::cancelledBy),
      column("cancel_reason", &TeleBooking::cancelReason), column("refund_due", &TeleBooking::refundDue),
      column("cancelled_at", &TeleBooking::cancelledAt), column("refund_reference", &TeleBooking::refundReference),
      column("refund_kobo", &TeleBooking::refundKobo), column("refunded_at", &TeleBooking::refundedAt));
  return t;
}

// Keyed by event, not by booking, so a new link adds a row beside the older ones. The service
// shows the one with the latest set_at, the higher event_id deciding a tie.
const rows::Table<TeleLink>& TeleLink::table() {
  static const rows::Table<TeleLink> t("tele_links", "TeleLink", {"event_id"}, column("event_id", &TeleLink::eventId),
                                       column("booking_id", &TeleLink::bookingId), column("url", &TeleLink::url),
                                       column("set_by", &TeleLink::setBy), column("set_at", &TeleLink::setAt));
  return t;
}

// Also one row per event. Two machines may each mark the same booking before they sync; both rows
// stay and the service reads the earliest marked_at.
const rows::Table<TeleAttendanceData>& TeleAttendanceData::table() {
  static const rows::Table<TeleAttendanceData> t(
      "tele_attendance", "TeleAttendanceData", {"event_id"}, column("event_id", &TeleAttendanceData::eventId),
      column("booking_id", &TeleAttendanceData::bookingId), column("outcome", &TeleAttendanceData::outcome),
      column("marked_by", &TeleAttendanceData::markedBy), column("marked_at", &TeleAttendanceData::markedAt));
  return t;
}

// new_patient holds the portal's record as JSON text, or null when the check brought none. Several
// rows may name the same patient, so settlement looks for the patient again before it registers.
const rows::Table<TeleVerification>& TeleVerification::table() {
  static const rows::Table<TeleVerification> t(
      "tele_verifications", "TeleVerification", {"event_id"}, column("event_id", &TeleVerification::eventId),
      column("account_id", &TeleVerification::accountId), column("patient_id", &TeleVerification::patientId),
      column("new_patient", &TeleVerification::newPatient), column("verified_at", &TeleVerification::verifiedAt));
  return t;
}

// Each definition comes from the same column list that reads and writes the rows, so a column
// added above reaches the schema and the queries together.
void declareTelemedicineTables(Schema& schema) {
  schema.declare(TeleBooking::table().definition());
  schema.declare(TeleLink::table().definition());
  schema.declare(TeleAttendanceData::table().definition());
  schema.declare(TeleVerification::table().definition());
}

}  // namespace morvanta::telemedicine
