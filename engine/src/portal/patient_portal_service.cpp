/*
 * Lets staff answer the portal's appointment requests and put released results on a patient's
 * page. The two writing paths, answering and sharing, check the actor's permission first, test the
 * request against this database's rows, then append a single event. No table is written here: the
 * rows that later calls read back, to tell what is answered or shared, come from those events
 * through the projector.
 */
#include "portal/patient_portal_service.h"

#include <string_view>

#include "control_plane/role_grants.h"
#include "core/text.h"
#include "events/single_event.h"
#include "lab/lab_shared.h"

namespace morvanta::inline portal {
namespace {

constexpr const char* kRequestNotHere = "That request is not on this machine. Sync, then try again.";

// Gives "no note" one form in the event, null, whether none was given or it was only blanks.
Json noteOrNull(const std::string& note) { return note.empty() ? Json(nullptr) : Json(note); }

}  // namespace

// The database, event store and control plane are held by reference and must outlive the service.
// Billing may be null and the hub epoch empty: settlement tests both before use, and answering and
// sharing use neither.
PatientPortalService::PatientPortalService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                           BillingService* billing, HubEpoch hubEpoch, CapabilitySet capabilities)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      billing_(billing),
      hubEpoch_(std::move(hubEpoch)),
      capabilities_(capabilities) {}

// Returns quietly when a role grants the permission and throws otherwise, also for a user the
// control plane does not know. The phrase completes the refusal, as in "You cannot share a result
// with the patient."
void PatientPortalService::may(const Actor& actor, const std::string& permissionKey, const std::string& verbPhrase) {
  const std::optional<StaffUser> user = controlPlane_.user(actor.userId);
  if (user && rolesGrant(controlPlane_, *user, permissionKey)) return;
  throw PortalRefused("You cannot " + verbPhrase + ".");
}

// --- Appointment requests ---

std::vector<PortalRequest> PatientPortalService::openRequests() {
  // One statement for the whole list: the registered patient joined, the
  // answered ones passed by.
  static const std::string kSql = [] {
    // Rewrites the patient column list for the join: "a, b" becomes ", p.a, p.b", ready to follow
    // the request's columns. The names must be parted by exactly a comma and one space.
    std::string patientColumns;
    std::string_view rest = Patient::kColumns;
    for (;;) {
      const std::size_t comma = rest.find(", ");
      patientColumns += ", p." + std::string(rest.substr(0, comma));
      // Leaves before the prefix is cut: after the last name there is no comma, and npos + 2 would
      // wrap round to 1.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 2);
    }
    // The registration test sits in the join's ON clause, so a request whose patient is not
    // registered here still comes out, with null patient columns; in the WHERE clause it would
    // drop the request.
    return "SELECT " + AppointmentRequest::table().columnList("r") + patientColumns +
           " FROM appointment_requests r LEFT JOIN patients p ON p.patient_id = r.patient_id "
           "AND p.registered_at <> '' WHERE NOT EXISTS (SELECT 1 FROM appointment_request_answers a "
           "WHERE a.request_id = r.request_id) ORDER BY r.requested_at, r.request_id";
  }();
  Statement s = db_.prepare(kSql);
  // The request's columns come first, so their count is the index of the first patient column. A
  // null there means that the join matched no patient.
  const int patientAt = static_cast<int>(AppointmentRequest::table().size());
  std::vector<PortalRequest> out;
  while (s.step()) {
    PortalRequest item{AppointmentRequest::table().read(s), std::nullopt, std::nullopt};
    if (!s.isNull(patientAt)) item.patient = Patient::read(s, patientAt);
    out.push_back(std::move(item));
  }
  return out;
}

EventEnvelope PatientPortalService::answer(const std::string& requestId, const Actor& actor,
                                           const std::string& outcome, const std::optional<std::string>& appointmentId,
                                           const std::optional<std::string>& note) {
  may(actor, "reception.appointment.manage", "answer a request for an appointment");
  const std::optional<AppointmentRequest> request = rows::find<AppointmentRequest>(db_, requestId);
  if (!request) throw PortalRefused(kRequestNotHere);
  // Any stored answer refuses a new one, whatever its outcome, so a declined request cannot be
  // answered as booked here afterwards.
  Statement earliest = db_.prepare(AppointmentRequestAnswer::table().select() +
                                   " WHERE request_id = ? ORDER BY answered_at, event_id LIMIT 1");
  earliest.bind(1, requestId);
  if (earliest.step()) throw PortalRefused("That request has already been answered.");
  const std::string trimmed = trimWhiteSpace(note.value_or(""));
  Json appointment = nullptr;
  if (outcome == "booked") {
    // Stays false both when no appointment is given and when the one given belongs to another
    // patient, so both meet the same refusal.
    bool ofThisPatient = false;
    if (appointmentId) {
      Statement s = db_.prepare("SELECT 1 FROM appointments WHERE appointment_id = ? AND patient_id = ?");
      s.bindAll(*appointmentId, request->patientId);
      ofThisPatient = s.step();
    }
    if (!ofThisPatient) {
      throw PortalRefused("Book the appointment for this patient first, then answer with it.",
                          {{"appointment", "Book it first."}});
    }
    // Set for a booking alone; a declined answer carries a null appointment even if the caller
    // passed one.
    appointment = *appointmentId;
  } else if (outcome == "declined") {
    if (trimmed.empty()) {
      throw PortalRefused("Say why, and what the patient should do instead; they see it.",
                          {{"note", "Give a note for the patient."}});
    }
  } else {
    throw PortalRefused("Answer booked or declined.");
  }
  // A long note is cut for the portal's page, never refused.
  return appendSingle(events_, actor, "appointment.request_answered", "appointment_request", requestId,
                      Json{{"request_id", requestId},
                           {"outcome", outcome},
                           {"appointment_id", appointment},
                           {"note", noteOrNull(leadingCodePoints(trimmed, kNoteMost))},
                           {"answered_by", actor.userId}});
}

// Leaves the permission check and the refusal of a second answer to the general method. If no
// booking qualifies, it passes none on, and that method refuses with the advice to book first.
EventEnvelope PatientPortalService::answerWithLatestBooking(const std::string& requestId, const Actor& actor) {
  const std::optional<AppointmentRequest> request = rows::find<AppointmentRequest>(db_, requestId);
  if (!request) throw PortalRefused(kRequestNotHere);
  std::optional<std::string> latest;
  // With a request made at 09:00 and bookings made at 08:30, 10:15 and 11:00 that day, the 11:00
  // one is taken; one made at exactly 09:00 would also qualify. The id settles a tie.
  Statement s = db_.prepare(
      "SELECT appointment_id FROM appointments WHERE patient_id = ? AND status IN ('scheduled', 'confirmed') "
      "AND booked_at >= ? ORDER BY booked_at DESC, appointment_id DESC LIMIT 1");
  s.bindAll(request->patientId, request->requestedAt);
  if (s.step()) latest = s.text(0);
  return answer(requestId, actor, "booked", latest);
}

// --- Results on the patient's page ---

std::set<std::string> PatientPortalService::sharedFor(const std::string& patientId) {
  // The kind in front keeps a lab and an imaging request with the same id apart, and the set folds
  // repeated shares into one key.
  Statement s = db_.prepare("SELECT kind, request_id FROM result_shares WHERE patient_id = ?");
  s.bind(1, patientId);
  std::set<std::string> keys;
  while (s.step()) keys.insert(s.text(0) + ":" + s.text(1));
  return keys;
}

// Should several shares of one request exist, the earliest is returned, with the event id settling
// equal times.
std::optional<ResultShare> PatientPortalService::shareOf(const std::string& kind, const std::string& requestId) {
  Statement s = db_.prepare(ResultShare::table().select() +
                            " WHERE kind = ? AND request_id = ? ORDER BY shared_at, event_id LIMIT 1");
  s.bindAll(kind, requestId);
  if (!s.step()) return std::nullopt;
  return ResultShare::table().read(s);
}

EventEnvelope PatientPortalService::shareResult(const std::string& kind, const std::string& requestId,
                                                const Actor& actor, const std::optional<std::string>& note) {
  may(actor, "consulting.result.release", "share a result with the patient");
  // Table and column names cannot be bound as parameters, so they are chosen from literals here,
  // and an unknown kind is refused before the statement is put together.
  std::string table;
  std::string released;
  if (kind == "lab") {
    table = "lab_requests";
    released = "released_result_id";
  } else if (kind == "imaging") {
    table = "radiology_requests";
    released = "released_report_id";
  } else {
    throw PortalRefused("Choose a lab result or an imaging report.");
  }
  const char* notHere = kind == "lab" ? "That test is not on this machine. Sync, then try again."
                                      : "That study is not on this machine. Sync, then try again.";
  // The reads below go by position: 0 patient, 1 released id, 2 critical, 3 acknowledged, 4
  // cancelled, 5 released at. Keep the two in step when a column is added.
  Statement s = db_.prepare("SELECT patient_id, " + released + ", critical, critical_ack_at, cancelled_at, "
                            "released_at FROM " + table + " WHERE request_id = ?");
  s.bind(1, requestId);
  if (!s.step()) throw PortalRefused(notHere);
  const std::string patientId = s.text(0);
  // Refuses a cancelled request, and one whose released id is null or empty.
  if (!s.isNull(4) || s.isNull(1) || s.text(1).empty()) {
    throw PortalRefused("Only a verified result can be shared with the patient.");
  }
  // An acknowledgement before a later critical release (a correction) does
  // not cover it.
  if (awaitingAcknowledgement(s.int64(2) != 0, s.optText(3), s.optText(5))) {
    throw PortalRefused("This is a critical result. Acknowledge it, and speak to the patient, before sharing it.");
  }
  if (shareOf(kind, requestId)) throw PortalRefused("This is already on the patient's page.");
  const std::string trimmed = trimWhiteSpace(note.value_or(""));
  // Counts code points, not bytes, so an accented letter stored in two bytes can count as one. A
  // note of 500 passes and 501 is refused, where an answer's note is cut instead.
  if (codePointCount(trimmed) > kNoteMost) {
    throw PortalRefused("Keep the note to 500 characters.", {{"note", "At most 500 characters."}});
  }
  // The patient id is the one read from the request's row, not one given by the caller, so the
  // share names the patient the request belongs to.
  return appendSingle(events_, actor, kind == "lab" ? "lab.result_shared" : "radiology.report_shared",
                      kind == "lab" ? "lab_request" : "imaging_request", requestId,
                      Json{{"request_id", requestId},
                           {"patient_id", patientId},
                           {"shared_by", actor.userId},
                           {"note", noteOrNull(trimmed)}});
}

}  // namespace morvanta::portal
