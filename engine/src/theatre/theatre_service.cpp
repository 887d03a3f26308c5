// Booking an operation with its package charge, moving, cancelling and
// starting it, and the checks every theatre operation shares.
#include "theatre/theatre_service.h"

#include <algorithm>
#include <chrono>

#include "billing/billing_refused.h"
#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"
#include "registry/patient_rows.h"
#include "visits/visit_for.h"
#include "visits/visit_rows.h"

namespace morvanta::inline theatre {
namespace {

// 86400 seconds is 24 hours. At 10:00 on Tuesday a booking for 10:00 on Monday is still accepted,
// and one for 09:59 on Monday is refused.
constexpr std::chrono::seconds kPastAllowed{86400};

// Tells whether the patient already has this procedure booked or under way. Done and cancelled
// cases do not count, so the same procedure can be booked again after either.
bool liveCaseOf(EngineDatabase& db, const std::string& patientId, const std::string& procedureId) {
  Statement s = db.prepare(
      "SELECT 1 FROM theatre_cases WHERE patient_id = ? AND procedure_id = ? AND status IN ('booked', 'in_theatre') "
      "AND booked_at <> '' LIMIT 1");
  s.bindAll(patientId, procedureId);
  return s.step();
}

// Each key once, where it first came.
Json consentList(const std::vector<std::string>& consents) {
  Json out = Json::array();
  // The list of keys seen is searched from the start each time, which keeps the first-come order:
  // a, b, a gives a, b. The cost grows with the square of the length, which matters little for a
  // handful of consents.
  std::vector<std::string> seen;
  for (const std::string& c : consents) {
    if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
    seen.push_back(c);
    out.push_back(c);
  }
  return out;
}

// Ties the refusal to one input of the form, so the message can be shown there as well as in
// general.
TheatreRefused chooseOne(const std::string& message, const std::string& field) {
  return TheatreRefused(message, {{field, "Choose one."}});
}

}  // namespace

// The database, event store, control plane and billing are held by reference and must outlive the
// service. The id generator, clock and device id are its own.
TheatreService::TheatreService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                               BillingService& billing, UlidGenerator ids, Now correctedNow, std::string deviceId,
                               int utcOffsetMinutes)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      billing_(billing),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Shared checks ---

void TheatreService::require(const Actor& actor, const std::vector<std::string>& permissionKeys,
                             std::string_view verbPhrase) {
  // Naming `TheatreRefused` as the template argument makes a missing grant surface as the same
  // exception type as the other refusals here.
  requireActorGrant<TheatreRefused>(controlPlane_, actor, permissionKeys, verbPhrase);
}

// The shared gate behind `open` and `active`. It returns the whole case item, so callers can go on
// to use its checklists or the amount paid without a second read.
CaseItem TheatreService::guarded(const std::string& caseId, bool refuseDone) {
  std::optional<CaseItem> item = caseItem(caseId);
  if (!item) throw TheatreRefused("That case is not on this machine yet. Sync, then try again.");
  const TheatreCase& c = item->theatreCase;
  // Refused whatever `refuseDone` says, so neither gate lets a cancelled case through.
  if (c.status == "cancelled") {
    throw TheatreRefused("This operation was cancelled: " + c.cancelReason.value_or("no reason given") + ".");
  }
  if (refuseDone && c.status == "done") throw TheatreRefused("This operation is done.");
  // `c` points into the item being moved out, so it must not be used after this line.
  return std::move(*item);
}

// For steps that change the course of the case: a done operation is refused.
CaseItem TheatreService::open(const std::string& caseId) { return guarded(caseId, true); }

// For records that may be completed late: a done operation is still accepted.
CaseItem TheatreService::active(const std::string& caseId) { return guarded(caseId, false); }

// The tariff schedule travels with the visit id because the package charge is raised under both.
// The returned events are empty unless a visit had to be opened.
CaseVisit TheatreService::visitFor(const std::string& patientId, const std::optional<std::string>& visitId,
                                   const Actor& actor) {
  if (visitId) {
    // A visit id without a row here is still used as given, only without a tariff schedule. The
    // newest open visit is not put in its place.
    if (const std::optional<Visit> v = rows::find<Visit>(db_, *visitId)) return {{}, v->tariffScheduleId, v->visitId};
    return {{}, std::nullopt, *visitId};
  }
  if (const std::optional<VisitChoice> current = newestOpenVisit(db_, patientId)) {
    return {{}, current->tariffScheduleId, current->visitId};
  }
  // The id is made before the event, so the caller can put the case and its charge on the new
  // visit at once. A visit opened this way has no tariff schedule yet.
  const std::string id = ids_.next();
  return {events_.append({visitOpenedEvent(id, patientId, {"procedure", "THR", deviceId_})}, actor), std::nullopt, id};
}

// The one way events in this service's case steps are written, so they share the aggregate type
// and carry the case id. Of the case it reads only `caseId` and `visitId`, which lets `book` pass
// one that is otherwise unfilled.
EventEnvelope TheatreService::appendOnCase(const TheatreCase& c, const std::string& eventType, Json payload,
                                           const Actor& actor) {
  NewEvent e;
  e.eventType = eventType;
  e.aggregateType = "theatre_case";
  e.aggregateId = c.caseId;
  e.correlationId = c.visitId;
  e.payload = std::move(payload);
  // One event goes in, so the first envelope is its own.
  return events_.append({std::move(e)}, actor).front();
}

// --- Booking ---

std::vector<EventEnvelope> TheatreService::book(const Actor& actor, const OperationBooking& r) {
  // The checks down to the duplicate test only read. Writing starts in the transaction below, so a
  // refusal up to there has opened no visit and raised no charge.
  require(actor, {"theatre.book"}, "book operations");
  if (!patientRegistered(db_, r.patientId)) {
    throw TheatreRefused("That patient is not on this machine yet. Sync, then try again.");
  }
  // A procedure that is known but no longer active is refused like an unknown one.
  const std::optional<CatalogProcedure> procedure = controlPlane_.procedure(r.procedureId);
  if (!procedure || !procedure->active) throw chooseOne("Choose a procedure from the list.", "procedure");
  const std::optional<CatalogTheatre> theatre = controlPlane_.theatre(r.theatreId);
  if (!theatre || !theatre->active) throw chooseOne("Choose a theatre or treatment room in use.", "theatre");
  if (!isCodeIn(operationSides(), r.side)) throw chooseOne("Say which side, or that it does not apply.", "side");
  if (!isCodeIn(operationUrgencies(), r.urgency)) throw chooseOne("Say how urgent the operation is.", "urgency");
  if (!isCodeIn(anaesthesiaTechniques(), r.anaesthesiaPlanned)) {
    throw chooseOne("Choose the anaesthesia planned.", "anaesthesia");
  }
  for (const std::string& c : r.consents) {
    if (!isCodeIn(operationConsents(), c)) {
      throw TheatreRefused("Choose the consents from the list.", {{"consents", "Choose from the list."}});
    }
  }
  if (!controlPlane_.user(r.surgeonId)) throw chooseOne("Choose the surgeon.", "surgeon");
  std::optional<std::string> anaesthetist;
  // A blank id becomes none. Without this, a field of spaces would pass for a chosen anaesthetist
  // when the procedure needs one.
  if (r.anaesthetistId && !isBlank(*r.anaesthetistId)) anaesthetist = trimWhiteSpace(*r.anaesthetistId);
  if (procedure->needsAnaesthetist && !anaesthetist) {
    throw chooseOne(procedure->name + " needs an anaesthetist. Choose one.", "anaesthetist");
  }
  // An anaesthetist named for a procedure that does not need one must still be a known user.
  if (anaesthetist && !controlPlane_.user(*anaesthetist)) throw chooseOne("Choose the anaesthetist.", "anaesthetist");
  if (r.scheduledFor < now_() - kPastAllowed) {
    throw TheatreRefused("The time is in the past. Choose when the operation is to be done.",
                         {{"scheduled_for", "A time to come."}});
  }
  // Looks at the same patient and the same procedure together; another procedure for this patient
  // can be booked alongside.
  if (liveCaseOf(db_, r.patientId, procedure->procedureId)) {
    throw TheatreRefused(procedure->name + " is already booked for this patient. Reschedule that case instead.");
  }

  // The visit's opening, the charge and the booking are appended in one transaction, so an
  // exception leaving this block does not leave a visit or charge without its case.
  return db_.transaction([&] {
    CaseVisit visit = visitFor(r.patientId, std::nullopt, actor);
    // Only the events are moved out of `visit`; its id and tariff schedule are still needed below.
    std::vector<EventEnvelope> out = std::move(visit.events);
    std::optional<std::string> chargeId;
    // A procedure without a service has nothing to charge, and the case is booked with a null
    // charge id.
    if (procedure->serviceId) {
      try {
        // The charge has a transaction of its own inside the booking's. A refusal leaves that
        // inner block and is caught before it reaches the outer one, so the booking goes on.
        // `chargeId` and `out` are filled only after the inner block returns, so a refused charge
        // leaves no trace in either. Exceptions other than `BillingRefused` are not caught and end
        // the booking.
        RaisedCharge charge = db_.transaction([&] {
          return billing_.raiseChargeFor(actor, procedure->name, r.patientId, *procedure->serviceId,
                                         visit.tariffScheduleId, visit.visitId);
        });
        chargeId = charge.chargeId;
        for (EventEnvelope& e : charge.events) out.push_back(std::move(e));
      } catch (const BillingRefused&) {
        // Booked without a package charge; the case panel says so.
      }
    }
    // Filled just far enough for `appendOnCase`; the details of the booking travel in the payload.
    TheatreCase c;
    c.caseId = ids_.next();
    c.visitId = visit.visitId;
    // A patient on a ward has the operation as part of the stay: recovery
    // then sends them back to the ward, not home.
    std::optional<std::string> admissionId;
    {
      // If several stays are open, the latest admitted is taken, and the higher admission id
      // decides between equal times.
      Statement q = db_.prepareOnce(
          "SELECT admission_id FROM admissions WHERE patient_id = ? AND status = 'open' AND admitted_at <> '' "
          "ORDER BY admitted_at DESC, admission_id DESC LIMIT 1");
      q.bind(1, r.patientId);
      if (q.step()) admissionId = q.text(0);
    }
    // Appended last, because its payload names the visit and the charge made before it.
    out.push_back(appendOnCase(c, "theatre.case_booked",
                               Json{{"case_id", c.caseId},
                                    {"patient_id", r.patientId},
                                    {"visit_id", visit.visitId},
                                    {"admission_id", textOrNull(admissionId)},
                                    {"order_id", nullptr},
                                    {"procedure_id", procedure->procedureId},
                                    {"procedure_name", procedure->name},
                                    {"side", r.side},
                                    {"urgency", r.urgency},
                                    {"theatre_id", theatre->theatreId},
                                    {"scheduled_for", formatTime(r.scheduledFor)},
                                    {"surgeon_id", r.surgeonId},
                                    {"anaesthetist_id", textOrNull(anaesthetist)},
                                    {"anaesthesia_planned", r.anaesthesiaPlanned},
                                    {"consents_required", consentList(r.consents)},
                                    {"charge_id", textOrNull(chargeId)},
                                    {"note", textOrNull(clipTrimmedOrNone(r.note, kTextMost))},
                                    {"booked_by", actor.userId}},
                               actor));
    return out;
  });
}

// --- Moving, cancelling, starting ---

EventEnvelope TheatreService::reschedule(const std::string& caseId, const Actor& actor, const std::string& reason,
                                         Instant scheduledFor, const std::string& theatreId) {
  require(actor, {"theatre.book"}, "reschedule operations");
  const CaseItem item = open(caseId);
  const TheatreCase& c = item.theatreCase;
  // `open` has already turned away cancelled and done cases, so this catches an operation that has
  // begun.
  if (c.status != "booked") throw TheatreRefused(c.procedureName + " has started. It cannot be moved now.");
  const std::optional<CatalogTheatre> theatre = controlPlane_.theatre(theatreId);
  if (!theatre || !theatre->active) throw chooseOne("Choose a theatre or treatment room in use.", "theatre");
  // A reason of nothing but spaces comes back as none and is refused below; a long one is clipped
  // to `kTextMost`, 500.
  const std::optional<std::string> why = clipTrimmedOrNone(reason, kTextMost);
  if (!why) throw TheatreRefused("Say why the operation is moved.", {{"reason", "Say why."}});
  return appendOnCase(c, "theatre.case_rescheduled",
                      Json{{"case_id", c.caseId},
                           {"theatre_id", theatre->theatreId},
                           {"scheduled_for", formatTime(scheduledFor)},
                           {"reason", *why},
                           {"rescheduled_by", actor.userId}},
                      actor);
}

// The checks on permission, status and reason come before the transaction; inside it the charge is
// dealt with first and the case second.
CancelledCase TheatreService::cancel(const std::string& caseId, const Actor& actor, const std::string& reason) {
  require(actor, {"theatre.book"}, "cancel operations");
  const CaseItem item = open(caseId);
  const TheatreCase& c = item.theatreCase;
  if (c.status != "booked") {
    throw TheatreRefused(c.procedureName + " has started. Record what was done in the operation note instead.");
  }
  const std::optional<std::string> why = clipTrimmedOrNone(reason, kTextMost);
  if (!why) throw TheatreRefused("Say why the operation is cancelled.", {{"reason", "Say why."}});
  return db_.transaction([&] {
    CancelledCase out;
    // Money paid on the package, a charge not here or no longer open stays
    // as it is; billing's refusal of the cancel undoes the whole step.
    if (c.chargeId && item.paidKobo == 0) {
      const std::optional<Charge> charge = billing_.charge(*c.chargeId);
      if (charge && charge->status == "open") {
        // Assigned before the case's event is pushed, which puts the charge's cancellation first
        // in the returned list.
        out.events = billing_.cancelCharge(*c.chargeId, actor, "Operation cancelled: " + *why);
        out.chargeCancelled = true;
      }
    }
    // Must follow the charge step: the payload records `chargeCancelled` as it stands now, and the
    // stored case takes its flag from that.
    out.events.push_back(appendOnCase(c, "theatre.case_cancelled",
                                      Json{{"case_id", c.caseId},
                                           {"reason", *why},
                                           {"charge_cancelled", out.chargeCancelled},
                                           {"cancelled_by", actor.userId}},
                                      actor));
    return out;
  });
}

// Unlike booking and moving, this is open to those who keep nursing records or write theatre
// notes, not to holders of the booking permission as such.
EventEnvelope TheatreService::start(const std::string& caseId, const Actor& actor,
                                    const std::optional<Instant>& startedAt) {
  require(actor, {"theatre.nursing.record", "theatre.note.write"}, "start operations");
  const CaseItem item = open(caseId);
  const TheatreCase& c = item.theatreCase;
  if (c.status != "booked") throw TheatreRefused(c.procedureName + " has already started.");
  // Without a given time the start is now. A time later than now gives none and is refused, so an
  // operation can be entered after it began but not ahead of it.
  const std::optional<Instant> at = happenedAt(startedAt, now_());
  if (!at) throw TheatreRefused(kLaterThanNow, {{"started_at", "Not later than now."}});
  return appendOnCase(c, "theatre.case_started",
                      Json{{"case_id", c.caseId}, {"started_at", formatTime(*at)}, {"recorded_by", actor.userId}},
                      actor);
}

}  // namespace morvanta::theatre
