/*
 * Carries reception calls to whichever service the host holds at that moment. Reads of lists and
 * patients test the service pointer and answer empty when it is null, whereas visits() and
 * portal() throw VisitRefused for callers that cannot go on without one. Visit writes go through
 * write(), which finds the service, then the actor, then makes the call and refreshes the host;
 * the two portal answers keep the same order by hand. Exceptions are not caught here, so a refusal
 * reaches the caller as it was thrown.
 */
#include "features/reception/engine_reception_model.h"

#include "control_plane/control_plane.h"
#include "engine_link/host_changes.h"
#include "features/reception/reception_rules.h"
#include "registry/card_service.h"
#include "registry/patient_registry.h"

namespace morvanta::inline reception {

EngineReceptionModel::EngineReceptionModel(EngineHost& host, PortalRequests* portal, QObject* parent)
    : QObject(parent),
      host_(host),
      portal_(portal),
      changes_(std::make_unique<HostChanges>(host, this, [this] { emit changed(); })) {}

// Defaulted here and not in the header, where HostChanges is only declared: the unique_ptr needs
// the complete type to delete it.
EngineReceptionModel::~EngineReceptionModel() = default;

// The reference is good for the current call only. Keeping it in a member would leave it dangling
// once the host drops the service.
VisitService& EngineReceptionModel::visits() {
  VisitService* v = host_.services().visits.get();
  if (!v) throw VisitRefused(kClosed);
  return *v;
}

// The refusal text is the caller's, since the default speaks of changing the queue and the portal
// answers need a more general one.
Actor EngineReceptionModel::actor(const char* refusal) const {
  const std::optional<Session> session = host_.session();
  if (!session) throw VisitRefused(refusal);
  return session->actor();
}

// A model without a portal gives the same refusal as a closed database.
PortalRequests& EngineReceptionModel::portal() {
  // The portal's requests live in the database: closed with it.
  if (!portal_ || !host_.services().visits) throw VisitRefused(kClosed);
  return *portal_;
}

// The return type follows the service call, so one helper serves writes that answer something and
// writes that answer nothing. The template is defined in this source file, so its callers have to
// be here too.
template <class F>
auto EngineReceptionModel::write(F call) -> decltype(call(std::declval<VisitService&>(), std::declval<const Actor&>())) {
  VisitService& service = visits();
  const Actor who = actor();
  // A void result cannot be stored in a variable, so that case gets its own branch, chosen at
  // compile time. In both branches an exception from the call skips the refresh.
  if constexpr (std::is_void_v<decltype(call(service, who))>) {
    call(service, who);
    host_.refreshSyncState();
  } else {
    // The result is held so that the refresh can run before it is returned.
    auto result = call(service, who);
    host_.refreshSyncState();
    return result;
  }
}

// --- Reads ---

std::vector<Appointment> EngineReceptionModel::appointmentsOf(const std::string& patientId) {
  VisitService* v = host_.services().visits.get();
  return v ? v->appointmentsOf(patientId) : std::vector<Appointment>{};
}

std::vector<Visit> EngineReceptionModel::visitsOf(const std::string& patientId) {
  VisitService* v = host_.services().visits.get();
  return v ? v->visitsOf(patientId) : std::vector<Visit>{};
}

std::optional<AdmissionItem> EngineReceptionModel::openStayOf(const std::string& patientId) {
  WardService* wards = host_.services().wards.get();
  if (!wards) return std::nullopt;
  // The first open admission in the service's order is the answer; later ones are not looked at.
  // The item is moved out because the list is not used again.
  for (AdmissionItem& item : wards->admissionsOf(patientId)) {
    if (item.admission.status == "open") return std::move(item);
  }
  return std::nullopt;
}

std::map<std::string, std::vector<QueueEntry>> EngineReceptionModel::entriesOfVisits(
    const std::vector<std::string>& visitIds) {
  VisitService* v = host_.services().visits.get();
  return v ? v->entriesOfVisits(visitIds) : std::map<std::string, std::vector<QueueEntry>>{};
}

std::vector<AppointmentRow> EngineReceptionModel::appointmentsOn(Instant day) {
  VisitService* v = host_.services().visits.get();
  return v ? v->appointmentsOn(day) : std::vector<AppointmentRow>{};
}

std::vector<QueueRow> EngineReceptionModel::queue(const std::optional<std::string>& departmentCode) {
  VisitService* v = host_.services().visits.get();
  if (!v) return {};
  // The queue is asked for as of the host's corrected time, the same clock now() gives the
  // screens. An empty department is passed on as it is.
  return v->queueToday({.at = now(), .departmentCode = departmentCode});
}

std::vector<QueueDepartment> EngineReceptionModel::departments() const {
  return QueueDepartment::fromSettings(host_.settings());
}

Instant EngineReceptionModel::now() const { return host_.clock().correctedNow(); }

std::vector<AppointmentRequestItem> EngineReceptionModel::appointmentRequests() {
  if (!portal_ || !host_.services().visits) return {};
  return portal_->openRequests();
}

std::vector<Clinician> EngineReceptionModel::clinicians() {
  EngineDatabase* db = host_.services().database.get();
  // Both are tested because the query uses the database directly, yet the list should be empty
  // whenever the visit service is absent, as with the other reads.
  if (!db || !host_.services().visits) return {};
  // Every active staff member may be booked with, whatever their roles.
  std::vector<Clinician> out;
  // Ordering by user_id after name keeps staff with the same name in a fixed order from one read
  // to the next.
  Statement s = db->prepare("SELECT user_id, name FROM staff_users WHERE status = 'active' ORDER BY name, user_id");
  while (s.step()) out.push_back({s.text(0), s.text(1)});
  return out;
}

std::optional<PatientSummary> EngineReceptionModel::patient(const std::string& patientId) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return std::nullopt;
  // Only a missing registry becomes an empty answer here; an exception from the lookup goes on to
  // the caller.
  return summaryOf(registry->row(patientId));
}

std::vector<PatientSummary> EngineReceptionModel::searchPatients(const std::string& text) {
  PatientRegistry* registry = host_.services().registry.get();
  if (!registry) return {};
  return registry->search(text, 50, "active");
}

std::vector<Slot> EngineReceptionModel::slotsOn(Instant day, const std::optional<std::string>& clinicianUserId,
                                                const std::optional<std::string>& resource) {
  // The slots come from a static function and the settings, which need no open service. The test
  // keeps the screen from offering times while a booking would be refused.
  if (!host_.services().visits) return {};
  return VisitService::slotsOn(day, clinicianUserId, resource, host_.settings());
}

bool EngineReceptionModel::triageEnabled() const { return triageEnabledIn(host_.settings()); }

ReceptionDashboard EngineReceptionModel::dashboard() { return visits().dashboard(); }

std::function<ReceptionDashboard(EngineDatabase&)> EngineReceptionModel::dashboardReader() {
  const VisitService& engine = visits();
  // The time and the facility's offset are taken now, on the engine's
  // thread: the read runs on another.
  const Instant at = host_.clock().correctedNow();
  const int offset = engine.utcOffsetMinutes();
  // Read here for the same reason as the time and offset: the returned function must not touch the
  // host.
  const bool flagsCards = host_.services().cards != nullptr;
  // Captures plain values and not this, so the function can outlive the model and run on another
  // thread.
  return [at, offset, flagsCards](EngineDatabase& db) {
    // A fixed clock: both services that take it see the same instant, however long the read lasts
    // or waits to start.
    const auto now = [at] { return at; };
    // The services are built on the connection given and live for this one read. The order
    // matters: the card service uses the plane and the registry, and the visit service is given
    // the card service's address, so each must exist before, and be destroyed after, what uses it.
    ControlPlane plane(db);
    PatientRegistry registry(db, offset);
    CardService cards(db, plane, registry, now, offset);
    VisitService lists(db, now, offset);
    // Has to come before dashboard() so that the read can use the cards. Without a card service on
    // the host, the visit service is left without one here as well.
    if (flagsCards) lists.setCardService(&cards);
    return lists.dashboard();
  };
}

DrillDown EngineReceptionModel::drillFigure(const std::string& title, const ReceptionFigure& figure) {
  // A closed database throws here, before the lines are built. The events are looked up by the ids
  // the figure carries, so the drill-down shows what was counted in it.
  const std::vector<EventEnvelope> events = visits().eventsById(figure.eventIds);
  EventLines lines = eventLinesOf(host_);
  return figureDrill(title, figure, events, lines);
}

DrillDown EngineReceptionModel::drillHistory(const std::string& title, const std::string& aggregateType,
                                             const std::string& aggregateId) {
  // Called for its refusal alone: with the database closed it throws before the events service is
  // dereferenced below.
  visits();
  EventLines lines = eventLinesOf(host_);
  return historyDrill(title, host_.services().events->byAggregate(aggregateType, aggregateId), lines);
}

// --- Writes ---

OpenedVisit EngineReceptionModel::openVisit(const OpenVisitRequest& request) {
  // Capturing by reference is fine here and in the writes below, because write() runs the function
  // before it returns.
  return write([&](VisitService& v, const Actor& a) { return v.open(request, a); });
}

void EngineReceptionModel::triage(const std::string& visitId, TriageCategory category,
                                  const std::optional<std::string>& notes, const VitalSigns& vitals) {
  write([&](VisitService& v, const Actor& a) { v.triage(visitId, a, category, notes, vitals); });
}

void EngineReceptionModel::call(const std::string& entryId, const std::optional<std::string>& room) {
  write([&](VisitService& v, const Actor& a) { v.call(entryId, a, room); });
}

void EngineReceptionModel::inRoom(const std::string& entryId) {
  write([&](VisitService& v, const Actor& a) { v.inRoom(entryId, a); });
}

void EngineReceptionModel::done(const std::string& entryId) {
  write([&](VisitService& v, const Actor& a) { v.done(entryId, a); });
}

void EngineReceptionModel::left(const std::string& entryId, const std::string& reason) {
  write([&](VisitService& v, const Actor& a) { v.left(entryId, a, reason); });
}

TransferredEntry EngineReceptionModel::sendTo(const std::string& entryId, const std::string& departmentCode) {
  // The explicit return matters: without it the lambda would be void and write() would take the
  // branch that drops the result.
  return write([&](VisitService& v, const Actor& a) { return v.sendTo(entryId, departmentCode, a); });
}

void EngineReceptionModel::cancelVisit(const std::string& visitId, const std::string& reason) {
  write([&](VisitService& v, const Actor& a) { v.cancel(visitId, a, reason); });
}

void EngineReceptionModel::book(const BookingRequest& request) {
  write([&](VisitService& v, const Actor& a) { v.book(request, a); });
}

void EngineReceptionModel::confirm(const std::string& appointmentId) {
  write([&](VisitService& v, const Actor& a) { v.confirm(appointmentId, a); });
}

OpenedVisit EngineReceptionModel::arrive(const std::string& appointmentId, const std::string& departmentCode) {
  return write([&](VisitService& v, const Actor& a) { return v.arrive(appointmentId, a, departmentCode); });
}

void EngineReceptionModel::reschedule(const std::string& appointmentId, const std::string& reason, Instant newStart) {
  write([&](VisitService& v, const Actor& a) { v.reschedule(appointmentId, a, reason, newStart); });
}

void EngineReceptionModel::cancelAppointment(const std::string& appointmentId, const std::string& reason) {
  write([&](VisitService& v, const Actor& a) { v.cancelAppointment(appointmentId, a, reason); });
}

void EngineReceptionModel::markNoShow(const std::string& appointmentId) {
  write([&](VisitService& v, const Actor& a) { v.markNoShow(appointmentId, a); });
}

void EngineReceptionModel::answerRequestBooked(const std::string& requestId) {
  // write() hands out the visit service, so the portal answers repeat its steps. Taking the portal
  // first means a closed database is reported ahead of a missing sign-in.
  PortalRequests& p = portal();
  // The actor is an argument, so a missing sign-in throws before the portal is asked to record
  // anything.
  p.answerWithLatestBooking(requestId, actor(kSignInFirst));
  host_.refreshSyncState();
}

void EngineReceptionModel::declineRequest(const std::string& requestId, const std::string& note) {
  PortalRequests& p = portal();
  // The outcome is fixed here; only the note comes from the caller.
  p.answer(requestId, actor(kSignInFirst), "declined", note);
  host_.refreshSyncState();
}

}  // namespace morvanta::reception
