/*
 * Plays the portal against one hub: a test has the portal sign an event, the hub's store receives
 * it, and a settlement pass then returns the events the hub made in answer. The lasting services
 * and the ones settleAfresh builds work on the same database, store, visits and billing, so what
 * one pass writes the next one finds. The hub epoch is reached through a callback, so a test can
 * change it between passes, while the capabilities are handed over when a service is built.
 */
#pragma once

// A hub that settles the portal's consultations and payments: the money
// kit's device with the registry, the visits and both services, its hub
// epoch and capabilities set by the test.
#include <optional>
#include <string>
#include <vector>

#include "capabilities/capability.h"
#include "events/event_rows.h"
#include "money_kit.h"
#include "portal/patient_portal_service.h"
#include "registry/patient_registry.h"
#include "telemedicine/telemedicine_service.h"
#include "visits/visit_service.h"

namespace morvanta::test {

inline const std::string kTeleStart = "2026-03-04T09:00:00.000Z";

struct SettlingHub {
  // The body runs after every member is built, so the catalogue, the price and the doctor are
  // written when tele and portal already exist.
  explicit SettlingHub(const std::string& deviceId = "DEV-A",
                       CapabilitySet held = {Capability::reception, Capability::consulting, Capability::telemedicine})
      : deviceId(deviceId), m(deviceId), capabilities(held) {
    m.standardCatalogue();
    m.service("SVC-TELE", "Remote consultation", "consultation");
    // The same amount as price_kobo and the default paidKobo in book(), so a plain booking is paid
    // in full; with paidKobo 200000 it falls 300000 short. The date lies before kTeleStart.
    m.tariff(kSelfPay, "SVC-TELE", 500000, "2026-02-01");
    m.staff("U-DOC", "Dr Bello", {});
  }

  // The portal's event, received here; handed back for other hubs.
  EventEnvelope fromPortal(const std::string& type, const std::string& aggregateId, Json payload) {
    EventEnvelope e = m.portal.sign(type, aggregateId, std::move(payload));
    // The store gets a copy, so the envelope returned is the very one signed, and a second hub can
    // receive the same event.
    m.receive({e});
    return e;
  }

  // The portal's booking, paid in full unless told.
  EventEnvelope book(const std::string& bookingId, const std::string& patientId, std::int64_t paidKobo = 500000,
            const std::string& reference = "PAY-1", const std::string& startsAt = kTeleStart,
            const std::string& serviceId = "SVC-TELE", const std::string& doctor = "U-DOC") {
    // ends_at repeats starts_at, and price_kobo stays 500000 whatever is paid or whichever service
    // is named. Two bookings share the reference PAY-1 unless the second is given its own.
    return fromPortal("telemedicine.booked", bookingId,
                 {{"booking_id", bookingId}, {"patient_id", patientId}, {"doctor_user_id", doctor},
                  {"starts_at", startsAt}, {"ends_at", startsAt}, {"service_id", serviceId},
                  {"price_kobo", 500000}, {"paid_kobo", paidKobo}, {"payment_reference", reference}});
  }
  EventEnvelope cancel(const std::string& bookingId, const Json& by, const Json& reason) {
    return fromPortal("telemedicine.cancelled", bookingId, {{"by", by}, {"reason", reason}, {"refund", true}});
  }
  // The amount and the reference are Json, not typed values, so a test can also send null or a
  // value of the wrong type.
  EventEnvelope refund(const std::string& bookingId, const Json& amountKobo, const Json& reference = "RF-1") {
    return fromPortal("telemedicine.refunded", bookingId, {{"refund_reference", reference}, {"amount_kobo", amountKobo}});
  }
  EventEnvelope onlinePayment(const std::string& paymentId, const std::string& patientId, const Json& amountKobo,
                              const std::string& reference, const std::string& purpose = "owed") {
    return fromPortal("cash.online_payment_received", paymentId,
                 {{"patient_id", patientId}, {"amount_kobo", amountKobo}, {"payment_reference", reference},
                  {"purpose", purpose}});
  }

  // Both settlements, in the host's order.
  std::vector<EventEnvelope> settle() {
    // The consultations are finished before the payments start, and their events come first in the
    // result.
    std::vector<EventEnvelope> out = tele.settle();
    for (EventEnvelope& e : portal.settle()) out.push_back(std::move(e));
    return out;
  }

  // Both settlements by services made for the pass, which keep no place in
  // the log and so look at everything.
  std::vector<EventEnvelope> settleAfresh() {
    const auto now = [this] { return m.clock.correctedNow(); };
    const auto hubEpoch = [this] { return epoch; };
    TelemedicineService freshTele{*m.db, *m.store, m.controlPlane, visits, now, &registry, &m.billing, hubEpoch,
                                  capabilities};
    PatientPortalService freshPortal{*m.db, *m.store, m.controlPlane, &m.billing, hubEpoch, capabilities};
    std::vector<EventEnvelope> out = freshTele.settle();
    for (EventEnvelope& e : freshPortal.settle()) out.push_back(std::move(e));
    return out;
  }

  // Every event this device signed, in its order.
  std::vector<EventEnvelope> ownEvents() {
    // The column list comes from the same class as readEnvelope, which keeps the two in step.
    // Filtering on the device leaves out what was received from others.
    Statement s = m.db->prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                                " FROM events WHERE device_id = ? ORDER BY device_seq");
    s.bind(1, deviceId);
    std::vector<EventEnvelope> out;
    while (s.step()) out.push_back(EventStoreRows::readEnvelope(s));
    return out;
  }

  // Members are built from top to bottom and the services below take references to the ones above,
  // so deviceId, m, epoch and capabilities must stay ahead of them, and visits and registry ahead
  // of tele.
  std::string deviceId;
  MoneyEngine m;
  // Read again at each call of the callbacks; a test may set it to another number or to nothing.
  std::optional<std::int64_t> epoch = 1;
  CapabilitySet capabilities;
  // The clock callback holds this hub's address, so the hub must stay where it was built.
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); },
                      deviceId};
  PatientRegistry registry{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); },
                           deviceId};
  TelemedicineService tele{*m.db,    *m.store,     m.controlPlane,         visits, [this] { return m.clock.correctedNow(); },
                           &registry, &m.billing, [this] { return epoch; }, capabilities};
  PatientPortalService portal{*m.db, *m.store, m.controlPlane, &m.billing, [this] { return epoch; }, capabilities};
};

}  // namespace morvanta::test
