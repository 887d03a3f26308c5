/*
 * Turns telemedicine events into rows of the four tables, with apply() picking the handler by
 * event type. Bookings, cancellations and refunds share one row per booking, and each first goes
 * through latestOfBooking, so that the row does not depend on the order in which events arrive.
 * Links, attendance marks and identity checks get a row per event id instead, and applying one
 * again rewrites that same row. Which link or mark counts is left to the reader.
 */
#include "telemedicine/telemedicine_projector.h"

#include <optional>
#include <string_view>

#include "core/json.h"
#include "core/money.h"
#include "events/payload_readers.h"
#include "events/event_dispatch.h"
#include "events/stored_reports.h"
#include "telemedicine/tele_rows.h"

namespace morvanta::inline telemedicine {
namespace {

std::string textOr(const Json& p, std::string_view key, const std::string& fallback) {
  return payload::string(p, key).value_or(fallback);
}

// Not a whole number reads as none; one past the bound refuses the event.
std::optional<std::int64_t> teleKobo(const Json& p, std::string_view key) {
  return boundedAmount(payload::exactInteger(p, key), std::string(key));
}

// An existing row is left as it is. A new one has only its id, and its empty booked_at keeps it
// out of the day's list and of settlement until the booking arrives.
void ensureBooking(EngineDatabase& db, const std::string& bookingId) {
  TeleBooking placeholder;
  placeholder.bookingId = bookingId;
  rows::insertIfAbsent(db, placeholder);
}

// Only the booking's own columns are set, so a cancellation or refund written earlier survives. A
// missing text becomes empty and a missing amount 0, and a booking with paid_kobo 0 is not
// receipted. The time written to booked_at is what turns a placeholder into a booking.
void booked(EngineDatabase& db, const Json& p, const std::string& bookingId, const std::string& at) {
  ensureBooking(db, bookingId);
  db.prepare(
        "UPDATE tele_bookings SET patient_id = ?, doctor_user_id = ?, starts_at = ?, ends_at = ?, service_id = ?, "
        "payment_reference = ?, price_kobo = ?, paid_kobo = ?, booked_at = ? WHERE booking_id = ?")
      .bindAll(textOr(p, "patient_id", ""), textOr(p, "doctor_user_id", ""), textOr(p, "starts_at", ""),
               textOr(p, "ends_at", ""), textOr(p, "service_id", ""), textOr(p, "payment_reference", ""),
               teleKobo(p, "price_kobo").value_or(0), teleKobo(p, "paid_kobo").value_or(0),
               at, bookingId)
      .run();
}

void cancelled(EngineDatabase& db, const Json& p, const std::string& bookingId, const std::string& at) {
  ensureBooking(db, bookingId);
  const Json* refund = memberAt(p, "refund");
  // Only a JSON true counts: an absent member, 1 or "true" all store 0.
  const bool refundDue = refund != nullptr && refund->is_boolean() && refund->get<bool>();
  db.prepare(
        "UPDATE tele_bookings SET cancelled_by = ?, cancel_reason = ?, refund_due = ?, cancelled_at = ? "
        "WHERE booking_id = ?")
      .bindAll(payload::string(p, "by"), payload::string(p, "reason"), std::int64_t{refundDue ? 1 : 0}, at, bookingId)
      .run();
}

// A missing amount stays null rather than 0, because settlement then falls back to the amount
// paid. With paid_kobo 500000 and no amount_kobo it refunds up to 500000; a stored 0 would refund
// nothing.
void refunded(EngineDatabase& db, const Json& p, const std::string& bookingId, const std::string& at) {
  ensureBooking(db, bookingId);
  db.prepare("UPDATE tele_bookings SET refund_reference = ?, refund_kobo = ?, refunded_at = ? WHERE booking_id = ?")
      .bindAll(payload::string(p, "refund_reference"), teleKobo(p, "amount_kobo"), at, bookingId)
      .run();
}

// The payload's booking_id comes first, and the event's aggregate id stands in when it is missing.
std::string bookingOf(const EventEnvelope& e) { return textOr(e.payload(), "booking_id", e.aggregateId()); }

void identityVerified(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const Json* fresh = memberAt(p, "new_patient");
  // A new_patient that is no object is stored as null, and registration then passes the row over.
  rows::upsert(db, TeleVerification{e.eventId(), textOr(p, "account_id", e.aggregateId()),
                                    textOr(p, "patient_id", ""),
                                    fresh != nullptr && fresh->is_object() ? std::optional(fresh->dump())
                                                                           : std::nullopt,
                                    e.timeOfRecord()});
}

using BookingWrite = void (*)(EngineDatabase&, const Json&, const std::string&, const std::string&);

// The portal may send a booking again with other times, or a second
// cancellation or refund: the latest stands.
template <BookingWrite write>
void latestOfBooking(EngineDatabase& db, const EventEnvelope& e) {
  const std::string bookingId = bookingOf(e);
  // The write takes its payload and time from the kept event, not from the one being applied. If a
  // booking reported at 10:00 arrives after its 11:00 change, the 11:00 report is written again
  // and the older times do not return.
  const EventEnvelope kept = latestReportOf(db, e, "booking_id", bookingId);
  write(db, kept.payload(), bookingId, kept.timeOfRecord());
}

void linkSet(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, TeleLink{e.eventId(), bookingOf(e), textOr(p, "url", ""), textOr(p, "set_by", e.actorUserId()),
                            e.timeOfRecord()});
}

void attended(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // A mark without an outcome counts as done.
  rows::upsert(db, TeleAttendanceData{e.eventId(), bookingOf(e), textOr(p, "outcome", "done"),
                                      textOr(p, "marked_by", e.actorUserId()), e.timeOfRecord()});
}

constexpr EventHandler kTelemedicineHandlers[] = {
    {"telemedicine.identity_verified", identityVerified},
    {"telemedicine.booked", latestOfBooking<booked>},
    {"telemedicine.cancelled", latestOfBooking<cancelled>},
    {"telemedicine.refunded", latestOfBooking<refunded>},
    {"telemedicine.link_set", linkSet},
    {"telemedicine.attended", attended},
};

}  // namespace

void TelemedicineProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"tele_bookings", "tele_links", "tele_attendance", "tele_verifications"});
}

void TelemedicineProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  dispatchByType(kTelemedicineHandlers, db, e);
}

}  // namespace morvanta::telemedicine
