/*
 * Turns the portal's events into rows of four tables. The dispatcher picks a handler by event type
 * from the table near the end, and each handler reads the payload, fills the gaps with fallbacks
 * and upserts one whole row. Shares and answers take their event's id as key, so several for one
 * request stand side by side. Requests and payments keep their own id, and their row is rebuilt
 * from whichever stored report is chosen as the latest.
 */
#include "portal/patient_portal_projector.h"

#include <optional>
#include <string_view>

#include "core/money.h"
#include "events/payload_readers.h"
#include "portal/portal_rows.h"
#include "events/event_dispatch.h"
#include "events/stored_reports.h"

namespace morvanta::inline portal {
namespace {

std::string textOr(const Json& p, std::string_view key, const std::string& fallback) {
  return payload::string(p, key).value_or(fallback);
}

void resultShared(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, ResultShare{e.eventId(), e.eventType() == "lab.result_shared" ? "lab" : "imaging",
                               textOr(p, "request_id", e.aggregateId()), textOr(p, "patient_id", ""),
                               textOr(p, "shared_by", e.actorUserId()), payload::string(p, "note"),
                               e.timeOfRecord()});
}

// A request or payment the portal sends again: the latest stands.
void appointmentRequested(EngineDatabase& db, const EventEnvelope& e) {
  // The id comes from the arriving event, but every other field comes from the report that stands,
  // so an older report arriving late writes the same row again. The time of that report becomes
  // the request time, from which a later booking is counted.
  const std::string id = textOr(e.payload(), "request_id", e.aggregateId());
  const EventEnvelope kept = latestReportOf(db, e, "request_id", id);
  const Json& k = kept.payload();
  rows::upsert(db, AppointmentRequest{id, textOr(k, "patient_id", ""), textOr(k, "department_code", ""),
                                      textOr(k, "preferred_date", ""), textOr(k, "part_of_day", "any"),
                                      textOr(k, "reason", ""), kept.timeOfRecord()});
}

void requestAnswered(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // An answer without an outcome is stored as declined.
  rows::upsert(db, AppointmentRequestAnswer{e.eventId(), textOr(p, "request_id", e.aggregateId()),
                                            textOr(p, "outcome", "declined"), payload::string(p, "appointment_id"),
                                            payload::string(p, "note"), textOr(p, "answered_by", e.actorUserId()),
                                            e.timeOfRecord()});
}

void onlinePaymentReceived(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  // Bounded before the latest is chosen, so that a broken report refuses
  // in whatever order it arrives.
  boundedAmount(payload::exactInteger(p, "amount_kobo").value_or(0), "amount_kobo");
  const std::string id = textOr(p, "payment_id", e.aggregateId());
  const EventEnvelope kept = latestReportOf(db, e, "payment_id", id);
  const Json& k = kept.payload();
  const std::int64_t amount = boundedAmount(payload::exactInteger(k, "amount_kobo").value_or(0), "amount_kobo");
  // A missing purpose falls to "owed", which settlement takes as a payment, not a deposit. An
  // amount stored as 0 is passed over by settlement.
  rows::upsert(db, OnlinePayment{id, textOr(k, "patient_id", ""), textOr(k, "purpose", "owed"), amount,
                                 textOr(k, "payment_reference", ""), textOr(k, "paid_at", kept.timeOfRecord()),
                                 kept.timeOfRecord()});
}

// Both kinds of share go to one handler, which files anything but the lab type as imaging; a
// further share type needs a change there too.
constexpr EventHandler kPortalHandlers[] = {
    {"lab.result_shared", resultShared},
    {"radiology.report_shared", resultShared},
    {"appointment.requested", appointmentRequested},
    {"appointment.request_answered", requestAnswered},
    {"cash.online_payment_received", onlinePaymentReceived},
};

}  // namespace

void PatientPortalProjector::reset(EngineDatabase& db) {
  deleteAllRows(db, {"result_shares", "appointment_requests", "appointment_request_answers", "online_payments"});
}

void PatientPortalProjector::apply(EngineDatabase& db, const EventEnvelope& e) {
  dispatchByType(kPortalHandlers, db, e);
}

}  // namespace morvanta::portal
