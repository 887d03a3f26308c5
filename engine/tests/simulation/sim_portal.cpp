// Remote consultations and the patient portal: the portal's bookings,
// cancellations, refunds, identity checks and appointment requests, and what
// devices do with them: meeting links and attendance marks, answers to the
// requests (now and then the same request on two devices apart) and results
// put on a patient's page. Every source here has no weight: each writes once
// a step from a stream of its own, so the seeds' other histories stay put.
#include <chrono>
#include <map>
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kTeleDoctors = {"USR-TELE-1", "USR-TELE-2"};
const std::string kPortalDesk = "USR-DESK-1";

// An id of the portal's own, unique within the run.
std::string portalId(World& world, const char* prefix) {
  return prefix + std::to_string(world.figures().portal);
}

// An open device with any of the capabilities, drawn at random.
SimDevice* deviceWith(World& world, Rng& rng, const CapabilitySet& needs) {
  std::vector<SimDevice*> able;
  for (auto& device : world.devices()) {
    if (device->isOpen() && device->profile().capabilities.hasAnyOf(needs)) able.push_back(device.get());
  }
  return able.empty() ? nullptr : rng.pick(able);
}

// A patient the hub has registered, or one only the portal knows yet.
std::string portalPatient(World& world, Rng& rng) {
  SimDevice& hub = *world.devices().front();
  if (hub.isOpen() && rng.percent(80)) {
    const std::vector<std::string> patients = registeredPatients(hub);
    if (!patients.empty()) return rng.pick(patients);
  }
  return "P-WEB-" + std::to_string(rng.below(20));
}

// The portal's events of a type so far, in the order it wrote them.
std::vector<const EventEnvelope*> portalEvents(World& world, const std::string& type) {
  std::vector<const EventEnvelope*> out;
  for (const auto& [author, events] : world.cloud().log()) {
    for (const EventEnvelope& e : events) {
      if (e.eventType() == type) out.push_back(&e);
    }
  }
  return out;
}

bool portalWrote(World& world, const std::string& type, const std::string& aggregateId) {
  for (const EventEnvelope* e : portalEvents(world, type)) {
    if (e->aggregateId() == aggregateId) return true;
  }
  return false;
}

// Mostly one who may act; now and then a member of the desk, or the device itself.
Actor teleActorFrom(Rng& rng, const std::string& doctor) {
  if (rng.percent(15)) return actorFrom(rng);
  if (rng.percent(20)) return Actor{rng.pick(kTeleDoctors), "Doctor"};
  return Actor{doctor, "Doctor"};
}

// A refused write is counted under the source, as the devices' own are.
void tried(World& world, const std::string& source, bool written) {
  if (written) return;
  ++world.figures().refused;
  ++world.figures().refusedBySource[source];
}

// --- The portal ---

// The telemedicine doctors, who also share results, the portal desk, and
// the remote consultation's self-pay price.
void portalStaff(World& world, Rng&) {
  world.portal("catalog.service_upserted", "service", "SVC-TELE",
               {{"service_id", "SVC-TELE"}, {"code", "C-TELE"}, {"name", "Remote consultation"},
                {"department", "consulting"}, {"module", "consultation"}, {"pay_before_service", false},
                {"active", true}});
  world.portal("catalog.tariff_published", "tariff", "TS-SELF:SVC-TELE",
               {{"schedule_id", "TS-SELF"}, {"service_id", "SVC-TELE"}, {"price_kobo", 500000},
                {"effective_from", "2026-02-01"}});
  world.portal("role.upserted", "role", "ROLE-TELE",
               {{"role_id", "ROLE-TELE"}, {"name", "Telemedicine doctor"},
                {"permissions", Json::array({"telemedicine.*", "consulting.*"})}, {"is_system", false}});
  world.portal("role.upserted", "role", "ROLE-PORTAL-DESK",
               {{"role_id", "ROLE-PORTAL-DESK"}, {"name", "Portal desk"},
                {"permissions", Json::array({"reception.appointment.manage"})}, {"is_system", false}});
  for (const std::string& id : {kTeleDoctors[0], kTeleDoctors[1], kPortalDesk}) {
    world.portal("staff.user_upserted", "staff", id,
                 {{"user_id", id}, {"name", "Portal " + id.substr(4)}, {"email", id + "@sim.example"},
                  {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({id == kPortalDesk ? "ROLE-PORTAL-DESK" : "ROLE-TELE"})}});
  }
}

// A consultation booked and paid, from a few hours gone to tomorrow.
void teleBooked(World& world, Rng& rng) {
  if (!rng.percent(30)) return;
  const std::string id = portalId(world, "TB-");
  const Instant starts = world.now() + std::chrono::minutes(rng.between(-180, 60 * 20));
  const std::int64_t price = rng.between(2, 10) * 100000;
  world.portal("telemedicine.booked", "telemedicine", id,
               {{"booking_id", id}, {"patient_id", portalPatient(world, rng)}, {"doctor_user_id", rng.pick(kTeleDoctors)},
                {"starts_at", formatTime(starts)}, {"ends_at", formatTime(starts + std::chrono::minutes(20))},
                {"service_id", "SVC-TELE"}, {"price_kobo", price}, {"paid_kobo", price},
                {"payment_reference", "PAY-" + id}});
}

// A booking cancelled once, by the patient or the hospital; most owe a refund.
void teleCancelled(World& world, Rng& rng) {
  if (!rng.percent(8)) return;
  const std::vector<const EventEnvelope*> booked = portalEvents(world, "telemedicine.booked");
  if (booked.empty()) return;
  const std::string id = rng.pick(booked)->aggregateId();
  if (portalWrote(world, "telemedicine.cancelled", id)) return;
  world.portal("telemedicine.cancelled", "telemedicine", id,
               {{"booking_id", id}, {"by", rng.percent(60) ? "patient" : "hospital"}, {"reason", "Cannot make it"},
                {"refund", rng.percent(80)}});
}

// A cancellation that owes a refund paid back once, in full.
void teleRefunded(World& world, Rng& rng) {
  if (!rng.percent(8)) return;
  std::vector<const EventEnvelope*> owed;
  for (const EventEnvelope* e : portalEvents(world, "telemedicine.cancelled")) {
    if (e->payload().value("refund", false) && !portalWrote(world, "telemedicine.refunded", e->aggregateId())) {
      owed.push_back(e);
    }
  }
  if (owed.empty()) return;
  const std::string id = rng.pick(owed)->aggregateId();
  std::int64_t paid = 0;
  for (const EventEnvelope* e : portalEvents(world, "telemedicine.booked")) {
    if (e->aggregateId() == id) paid = e->payload().value("paid_kobo", std::int64_t{0});
  }
  world.portal("telemedicine.refunded", "telemedicine", id,
               {{"booking_id", id}, {"refund_reference", "RF-" + id}, {"amount_kobo", paid}});
}

// A payment made in the portal: a top-up, or towards what is owed; now and
// then one the hub cannot receipt (nothing paid, no reference).
void onlinePaid(World& world, Rng& rng) {
  if (!rng.percent(10)) return;
  const std::string id = portalId(world, "OP-");
  world.portal("cash.online_payment_received", "cash", id,
               {{"payment_id", id}, {"patient_id", portalPatient(world, rng)},
                {"purpose", rng.percent(50) ? "top_up" : "owed"},
                {"amount_kobo", rng.percent(95) ? rng.between(1, 20) * 50000 : 0},
                {"payment_reference", rng.percent(95) ? "OPAY-" + id : "  "}});
}

// An account matched to a registered patient, or asking to be registered.
void identityVerified(World& world, Rng& rng) {
  if (!rng.percent(5)) return;
  const std::string account = portalId(world, "ACC-");
  Json p = {{"account_id", account}};
  if (rng.percent(60)) {
    p["patient_id"] = portalPatient(world, rng);
  } else {
    p["new_patient"] = {{"surname", "Okafor"}, {"other_names", "Ada"}, {"phone", "+2348030000123"}};
  }
  world.portal("telemedicine.identity_verified", "telemedicine", account, p);
}

void appointmentRequested(World& world, Rng& rng) {
  if (!rng.percent(25)) return;
  const std::string id = portalId(world, "AR-");
  static const std::vector<std::string> kParts = {"morning", "afternoon", "any"};
  world.portal("appointment.requested", "appointment_request", id,
               {{"request_id", id}, {"patient_id", portalPatient(world, rng)}, {"department_code", "GOPD"},
                {"preferred_date", formatTime(world.now() + std::chrono::hours(48)).substr(0, 10)},
                {"part_of_day", rng.pick(kParts)}, {"reason", "A cough that will not go"}});
}

// --- What devices do with it ---


// A booked consultation on the device, drawn at random.
std::optional<Teleconsultation> consultationOn(SimDevice& device, Rng& rng) {
  const std::vector<std::string> bookings =
      idsWhere(device, "SELECT booking_id FROM tele_bookings WHERE booked_at <> '' ORDER BY booking_id");
  if (bookings.empty()) return std::nullopt;
  return device.telemedicine().consultation(rng.pick(bookings));
}

bool linkSet(World& world, SimDevice& device, Rng& rng) {
  const std::optional<Teleconsultation> c = consultationOn(device, rng);
  if (!c) return false;
  const std::string link = rng.percent(90) ? "https://meet.example.org/" + std::to_string(rng.below(100000))
                                           : "http://meet.example.org/plain";
  return attempt(world, [&] {
    return device.telemedicine().setLink(c->booking.bookingId, link, teleActorFrom(rng, c->booking.doctorUserId));
  });
}

bool attendanceMarked(World& world, SimDevice& device, Rng& rng) {
  const std::optional<Teleconsultation> c = consultationOn(device, rng);
  if (!c) return false;
  return attempt(world, [&] {
    return device.telemedicine().markAttended(c->booking.bookingId, rng.percent(70) ? "done" : "no_show",
                                              teleActorFrom(rng, c->booking.doctorUserId));
  });
}

bool answerOn(World& world, SimDevice& device, const std::string& requestId, Rng& rng) {
  const Actor actor = rng.percent(85) ? Actor{kPortalDesk, "Records"} : actorFrom(rng);
  return attempt(world, [&] {
    if (rng.percent(30)) return device.patientPortal().answerWithLatestBooking(requestId, actor);
    return device.patientPortal().answer(requestId, actor, "declined", std::nullopt,
                                         "No clinic that day; please choose another");
  });
}

// Now and then another device, which has not heard of the first answer,
// answers the same request too.
bool requestAnswered(World& world, SimDevice& device, Rng& rng) {
  const std::vector<PortalRequest> open = device.patientPortal().openRequests();
  if (open.empty()) return false;
  const std::string id = rng.pick(open).request.requestId;
  const bool answered = answerOn(world, device, id, rng);
  if (!answered || !rng.percent(30)) return answered;
  SimDevice* other = deviceWith(world, rng, {Capability::reception, Capability::consulting});
  if (other == nullptr || other == &device) return answered;
  for (const PortalRequest& r : other->patientPortal().openRequests()) {
    if (r.request.requestId == id) tried(world, "request answered apart", answerOn(world, *other, id, rng));
  }
  return answered;
}

bool resultShared(World& world, SimDevice& device, Rng& rng) {
  const bool lab = rng.percent(60);
  const std::vector<std::string> released =
      lab ? idsWhere(device, "SELECT request_id FROM lab_requests WHERE released_result_id IS NOT NULL ORDER BY request_id")
          : idsWhere(device,
                     "SELECT request_id FROM radiology_requests WHERE released_report_id IS NOT NULL ORDER BY request_id");
  if (released.empty()) return false;
  const Actor actor = rng.percent(85) ? Actor{rng.pick(kTeleDoctors), "Doctor"} : actorFrom(rng);
  return attempt(world, [&] {
    return device.patientPortal().shareResult(lab ? "lab" : "imaging", rng.pick(released), actor,
                                              rng.percent(50) ? std::optional<std::string>("As we discussed")
                                                              : std::nullopt);
  });
}

}  // namespace

bool settlePortal(World& world, SimDevice& device) {
  const std::vector<std::string> held = idsWhere(
      device, "SELECT event_id FROM events WHERE event_type IN ('cash.refund_paid', 'receipt.voided', "
              "'cash.deposit_drawn')");
  std::vector<EventEnvelope> written = device.telemedicine().settle();
  for (EventEnvelope& e : device.patientPortal().settle()) written.push_back(std::move(e));
  world.appended(written);
  // Its refunds and voids are decisions of the hub like staff's, one a
  // patient for the pass, judged against what the hub held before it.
  std::map<std::string, MoneyDecision> decisions;
  for (const EventEnvelope& e : written) {
    std::string patient;
    if (e.eventType() == "cash.refund_paid") {
      patient = e.payload().value("patient_id", "");
    } else if (e.eventType() == "receipt.voided") {
      const std::optional<Receipt> r = device.billing().receipt(e.payload().value("receipt_id", ""));
      if (r) patient = r->patientId;
    } else {
      continue;
    }
    MoneyDecision& d = decisions.try_emplace(patient, MoneyDecision{patient, {}, {held.begin(), held.end()}}).first->second;
    d.eventIds.insert(e.eventId());
  }
  for (auto& [patient, decision] : decisions) world.decided(std::move(decision));
  return !written.empty();
}

void checkSettled(SimDevice& device, bool hubAtRest, std::vector<std::string>& out) {
  if (!device.profile().capabilities.hasAnyOf({Capability::reception, Capability::finance})) return;
  // A deposit drawn on or refunded from cannot be voided; nor can a receipt
  // whose credit a refund took, nor one whose charge another payment also
  // pays (its cancellation is refused): those may stand beside the first.
  const std::string receipts =
      "FROM receipts r WHERE r.patient_id = w.patient_id AND r.reference = TRIM(w.reference) "
      "AND r.method = 'paystack' AND r.issued_at <> ''";
  Statement s = device.db().prepare(
      "SELECT w.id, (SELECT COUNT(*) " + receipts + "), (SELECT COUNT(*) " + receipts +
      " AND r.status = 'issued' AND NOT EXISTS (SELECT 1 FROM deposits d WHERE d.receipt_id = r.receipt_id AND "
      "(EXISTS (SELECT 1 FROM deposit_drawdowns x WHERE x.deposit_id = d.deposit_id) OR EXISTS (SELECT 1 FROM "
      "refunds f WHERE f.receipt_id = r.receipt_id))) AND NOT EXISTS (SELECT 1 FROM receipt_allocations a JOIN "
      "receipt_allocations o ON o.charge_id = a.charge_id AND o.receipt_id <> a.receipt_id JOIN receipts x ON "
      "x.receipt_id = o.receipt_id AND x.status = 'issued' AND x.reference IS NOT r.reference "
      "WHERE a.receipt_id = r.receipt_id)), EXISTS (SELECT 1 FROM refunds f WHERE f.patient_id = "
      "w.patient_id) FROM (SELECT booking_id AS id, patient_id, payment_reference AS reference FROM tele_bookings "
      "WHERE booked_at <> '' AND paid_kobo > 0 UNION ALL SELECT payment_id, patient_id, payment_reference FROM "
      "online_payments WHERE amount_kobo > 0) w JOIN patients p ON p.patient_id = w.patient_id AND "
      "p.registered_at <> '' AND p.merged_into IS NULL WHERE TRIM(w.reference) <> '' ORDER BY w.id");
  while (s.step()) {
    const std::int64_t all = s.int64(1), issued = s.int64(2);
    const bool refunded = s.int64(3) != 0;
    // Without a hub at rest nothing settles what came last, nor what two
    // hubs before it both receipted.
    if (hubAtRest && (all == 0 || (issued > 1 && !refunded))) {
      out.push_back(device.id() + ": " + s.text(0) + " has " + std::to_string(all) + " receipts, " +
                    std::to_string(issued) + " of them issued");
    }
  }
}

std::vector<EventSource> telemedicineSources() {
  const CapabilitySet consultations = {Capability::telemedicine, Capability::consulting};
  return {
      {"meeting link set", 0, consultations, linkSet},
      {"attendance marked", 0, consultations, attendanceMarked},
      {"request answered", 0, {Capability::reception, Capability::consulting}, requestAnswered},
      {"result shared", 0, {Capability::consulting}, resultShared},
      {"portal settled", 0, {}, [](World& world, SimDevice& device, Rng&) { return settlePortal(world, device); }},
  };
}

std::vector<PortalSource> telemedicinePortalSources() {
  return {
      {"portal staff", 0, [](World&, Rng&) {}, portalStaff},
      {"telemedicine booked", 0, teleBooked},
      {"telemedicine cancelled", 0, teleCancelled},
      {"telemedicine refunded", 0, teleRefunded},
      {"identity verified", 0, identityVerified},
      {"online payment", 0, onlinePaid},
      {"appointment requested", 0, appointmentRequested},
  };
}

}  // namespace morvanta::sim
