// A booked appointment worked through the day: confirmed, arrived, moved,
// cancelled or missed. Each change checks the status it reads, then appends
// one event on the appointment; two quick changes may both pass the check,
// and the projector decides between their events.
#include <algorithm>

#include "core/text.h"
#include "visits/visit_service.h"

namespace morvanta::inline visits {
namespace {

// Gives the exclusive end of the day in appointmentsOn.
constexpr auto kWholeDay = std::chrono::seconds(86400);

// The statuses from which an appointment can still be arrived, moved, cancelled or missed; any
// other status makes those changes refuse.
bool isOpenAppointment(const Appointment& a) { return a.status == "scheduled" || a.status == "confirmed"; }

// A booking only makes a follow-up of a patient who has been seen before; a
// patient's first visit is billed as a new outpatient one.
std::string arrivalVisitType(const std::vector<Visit>& earlier) {
  // One visit that was not cancelled is enough. A patient whose earlier visits were all cancelled
  // still counts as new.
  for (const Visit& v : earlier) {
    if (v.status != "cancelled") return "follow_up";
  }
  return "outpatient";
}

// "This appointment is no show; it cannot be cancelled."
VisitRefused statusRefusal(const Appointment& a, const std::string& ending) {
  // The status goes into a sentence for the reader, so its underscores become spaces; the ending
  // brings its own punctuation.
  std::string status = a.status;
  std::replace(status.begin(), status.end(), '_', ' ');
  return VisitRefused("This appointment is " + status + ending);
}

// A reason of blanks only is refused like an empty one. The sentence describes the whole refusal,
// while the entry under "reason" ties a message to that field. The trimmed text is returned for
// the event.
std::string requireReason(const std::string& reason, const std::string& sentence) {
  std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw VisitRefused(sentence, {{"reason", "Give a reason."}});
  return why;
}

}  // namespace

// Takes any instant of the wanted local day. Appointments of every status are returned, so callers
// such as the dashboard sort them out themselves; rows without a booking time are left out.
std::vector<AppointmentRow> VisitService::appointmentsOn(Instant day) {
  const std::string start = startOfLocalDay(day);
  const std::string end = formatTime(parseTime(start) + kWholeDay);
  Statement s = db_.prepare(Appointment::table().select() +
                            " WHERE booked_at <> '' AND starts_at >= ? AND starts_at < ? "
                            "ORDER BY starts_at, appointment_id");
  s.bindAll(start, end);
  std::vector<Appointment> found = rows::readAll<Appointment>(s);
  // Patients are looked up together in one call, not one by one per appointment.
  std::vector<std::string> patientIds;
  for (const Appointment& a : found) patientIds.push_back(a.patientId);
  const std::map<std::string, Patient> patients = patientsById(patientIds);
  std::vector<AppointmentRow> out;
  for (Appointment& a : found) {
    auto p = patients.find(a.patientId);
    std::optional<Patient> patient;
    if (p != patients.end()) patient = p->second;
    // The appointment is moved only here, after its patient id has served for the lookup. A
    // patient who is not found leaves the field unset and the row in place.
    out.push_back(AppointmentRow{std::move(a), std::move(patient)});
  }
  return out;
}

// Latest start first, whatever the status.
std::vector<Appointment> VisitService::appointmentsOf(const std::string& patientId) {
  Statement s = db_.prepare(Appointment::table().select() +
                            " WHERE patient_id = ? AND booked_at <> '' ORDER BY starts_at DESC, appointment_id DESC");
  s.bind(1, patientId);
  return rows::readAll<Appointment>(s);
}

// Returns the row as stored, even one without a booking time; the methods that change an
// appointment go through appointmentRow instead.
std::optional<Appointment> VisitService::appointment(const std::string& appointmentId) {
  return rows::find<Appointment>(db_, appointmentId);
}

// A row without a booking time is refused just like a missing one, so the callers can rely on a
// booked appointment.
Appointment VisitService::appointmentRow(const std::string& appointmentId) {
  std::optional<Appointment> a = appointment(appointmentId);
  if (!a || a->bookedAt.empty()) throw VisitRefused("That appointment is not on this device yet.");
  return *a;
}

EventEnvelope VisitService::confirm(const std::string& appointmentId, const Actor& actor) {
  const Appointment a = appointmentRow(appointmentId);
  // Narrower than isOpenAppointment: one already confirmed is not confirmed again.
  if (a.status != "scheduled") throw statusRefusal(a, "; only a scheduled one can be confirmed.");
  return appointmentEvent(a, "appointment.confirmed", Json{{"appointment_id", a.appointmentId}}, actor);
}

// Opens a visit for the patient and ties the appointment to it. The visit's events come first in
// the result and the arrival last.
OpenedVisit VisitService::arrive(const std::string& appointmentId, const Actor& actor,
                                 const std::string& departmentCode) {
  const Appointment a = appointmentRow(appointmentId);
  if (!isOpenAppointment(a)) throw statusRefusal(a, "; it cannot be arrived.");
  // One transaction holds both steps, so a visit is not left open for an appointment that failed
  // to arrive.
  return db_.transaction([&] {
    // The earlier visits are read while the request is built, before open runs. Read afterwards,
    // the new visit would count as an earlier one and a first visit would become a follow-up. An
    // empty booking event id is passed as no cause.
    OpenedVisit opened = open(OpenVisitRequest{.patientId = a.patientId,
                                               .departmentCode = departmentCode,
                                               .type = arrivalVisitType(visitsOf(a.patientId)),
                                               .causationId = a.bookedEventId.empty()
                                                                  ? std::nullopt
                                                                  : std::optional<std::string>(a.bookedEventId)},
                              actor);
    // Needs at least one event from open. The first one's id is read before push_back adds the
    // arrival, so it belongs to the opening and not to the arrival itself.
    opened.events.push_back(appendOne("appointment.arrived", "appointment", a.appointmentId,
                                      Json{{"appointment_id", a.appointmentId}, {"visit_id", opened.visitId}}, actor,
                                      opened.events.front().eventId(), opened.visitId));
    return opened;
  });
}

EventEnvelope VisitService::reschedule(const std::string& appointmentId, const Actor& actor,
                                       const std::string& reason, Instant newStart) {
  // The reason is checked before the appointment is read, so a blank one is reported first
  // whatever the appointment's state.
  const std::string why = requireReason(reason, "Give a reason for moving the appointment.");
  const Appointment a = appointmentRow(appointmentId);
  if (!isOpenAppointment(a)) throw statusRefusal(a, "; book a new one instead.");
  // The event names only the new start and the reason, so the rest of the booking is not restated.
  return appointmentEvent(
      a, "appointment.rescheduled",
      Json{{"appointment_id", a.appointmentId}, {"starts_at", formatTime(newStart)}, {"reason", why}}, actor);
}

EventEnvelope VisitService::cancelAppointment(const std::string& appointmentId, const Actor& actor,
                                              const std::string& reason) {
  // As with moving, a blank reason is refused before the appointment is looked up.
  const std::string why = requireReason(reason, "Give a reason for cancelling the appointment.");
  const Appointment a = appointmentRow(appointmentId);
  if (!isOpenAppointment(a)) throw statusRefusal(a, "; it cannot be cancelled.");
  return appointmentEvent(a, "appointment.cancelled", Json{{"appointment_id", a.appointmentId}, {"reason", why}},
                          actor);
}

EventEnvelope VisitService::markNoShow(const std::string& appointmentId, const Actor& actor) {
  const Appointment a = appointmentRow(appointmentId);
  if (!isOpenAppointment(a)) throw statusRefusal(a, "; it cannot be a no-show.");
  // At the very start time the patient is already late.
  if (!a.startsAt.empty() && parseTime(a.startsAt) > now_()) {
    // An appointment at 10:00 is refused at 09:59 and accepted from 10:00 on. One without a start
    // time skips this test.
    throw VisitRefused("The appointment time has not passed yet.");
  }
  return appointmentEvent(a, "appointment.no_show", Json{{"appointment_id", a.appointmentId}}, actor);
}

// The shared last step of each change except arrival, which has a new visit to name.
EventEnvelope VisitService::appointmentEvent(const Appointment& row, const std::string& type, Json payload,
                                             const Actor& actor) {
  std::optional<std::string> visit;
  // An empty visit id is treated like none, so the event is not linked to an empty id.
  if (row.visitId && !row.visitId->empty()) visit = row.visitId;
  return appendOne(type, "appointment", row.appointmentId, std::move(payload), actor, std::nullopt, visit);
}

}  // namespace morvanta::visits
