/*
 * Builds the device that the ward tests share and gives them short ways to arrange rows, admit
 * patients and read results back. The constructor fills the catalogue, wards, roles and staff and
 * then sets the clock; patients are left to each test. The service under test works on the
 * database, event store, number blocks and clock of the money engine beside it, so a change made
 * through either is seen by both. Some helpers send portal events, while orders and prescriptions
 * are put straight into their tables.
 */
#pragma once

// A device with billing and the ward service over a simulated clock: a
// female ward of three beds (one out of use) that asks ₦5,000, a ward that
// is closed, their bed service at ₦3,000 a night on the self-pay list, and
// staff whose roles grant admission or not.
#include <optional>
#include <string>
#include <vector>

#include "clinical/clinical_rows.h"
#include "clock/clock.h"
#include "money_kit.h"
#include "refusals.h"
#include "visits/visit_rows.h"
#include "wards/ward_service.h"

namespace morvanta::test {

// Holds wards.admit and nothing else, so it can admit but cannot waive a deposit, chart a dose or
// write a note. The refusal tests rely on that.
inline const Actor kAdmitter{"U-ADMIT", "ward_clerk"};
// Holds wards.*, which covers the ward permissions these tests need, including admitting without
// the deposit.
inline const Actor kNurse{"U-NURSE", "nurse"};

// The service keeps callbacks that capture this object's address, so a WardDevice must stay where
// it was built: a copied or moved one would still read the first one's clock and epoch.
struct WardDevice {
  explicit WardDevice(std::string deviceId = "DEV-A",
                      CapabilitySet capabilities = {Capability::ward, Capability::reception, Capability::finance})
      : deviceId(deviceId),
        m(deviceId),
        wards(*m.db, *m.store, m.numbers, m.controlPlane, UlidGenerator(), [this] { return m.clock.correctedNow(); },
              deviceId, &m.billing, [this] { return epoch; }, capabilities) {
    m.standardCatalogue();
    m.schedule("SCH-HMO", "Hygeia", "hmo");
    m.service("SVC-BED", "Bed night", "ward");
    // The same bed night costs ₦3,000 on self-pay and ₦2,500 on the scheme, so a charge shows
    // which list priced it.
    m.tariff(kSelfPay, "SVC-BED", 300000, "2024-01-01");
    m.tariff("SCH-HMO", "SVC-BED", 250000, "2024-01-01");
    // The flag beside each bed says whether it is in use: F-1 and F-2 can be given out, F-3
    // cannot.
    ward("W-F", "Female Ward", 500000, true, {{"F-1", true}, {"F-2", true}, {"F-3", false}});
    ward("W-OLD", "Old Ward", 0, false, {{"O-1", true}});
    m.role("ADMIT", {"wards.admit"});
    m.role("NURSE", {"wards.*"});
    m.role("CLERK", {"patients.register"});
    m.staff(kAdmitter.userId, "Ngozi Obi", {"ADMIT"});
    m.staff(kNurse.userId, "Amaka Nwosu", {"NURSE"});
    m.staff("U-CLERK", "Bola Ade", {"CLERK"});
    // Deposits need receipt numbers. No admission block is added here, so a test that checks real
    // admission numbers adds its own.
    m.numbers.addBlock("receipt", 1, 1000, "HUB");
    m.clock.set(parseTime("2024-05-01T09:00:00.000Z"));
  }

  void ward(const std::string& id, const std::string& name, std::int64_t deposit, bool active,
            const std::vector<std::pair<std::string, bool>>& beds, const std::string& bedService = "SVC-BED") {
    // A bed's label is its id, which is why refusals can be expected to say F-3. An empty
    // bedService is sent as null, giving a ward with no bed service.
    Json list = Json::array();
    for (const auto& [bed, inUse] : beds) list.push_back({{"bed_id", bed}, {"label", bed}, {"in_use", inUse}});
    m.fromPortal("catalog.ward_upserted", id,
                 {{"ward_id", id}, {"code", id}, {"name", name}, {"kind", "general"},
                  {"bed_service_id", bedService.empty() ? Json(nullptr) : Json(bedService)}, {"deposit_kobo", deposit},
                  {"review_hours", 12}, {"active", active}, {"beds", list}});
  }
  // An admission order of the clinical record, raised on a visit.
  void order(const std::string& id, const std::string& patientId, const std::string& visitId,
             const std::string& raisedBy = "U-DOC", const std::string& raisedAt = "2024-05-01T08:00:00.000Z") {
    ClinicalOrder o;
    o.orderId = id;
    o.visitId = visitId;
    o.patientId = patientId;
    o.kind = "admission";
    o.detail = R"({"ward":"Female","reason":"Observation"})";
    o.status = "raised";
    o.raisedBy = raisedBy;
    o.raisedAt = raisedAt;
    // Gives order O-1 the event id EV-O-1, which the visit opened from it names as its cause. An
    // order without a raised time has no event id either.
    o.raisedEventId = raisedAt.empty() ? "" : "EV-" + id;
    o.updatedAt = raisedAt;
    rows::upsert(*m.db, o);
  }
  Admitted admit(const std::string& patientId, const std::string& bed = "F-1", const Actor& actor = Actor::system(),
                 std::optional<std::string> overrideReason = "Emergency") {
    // W-F asks a deposit, so the default override reason is what lets this short form succeed
    // without one. Pass nullopt to leave it out.
    return wards.admit(actor, AdmitRequest{.patientId = patientId,
                                           .wardId = "W-F",
                                           .bedId = bed,
                                           .reason = "Observation",
                                           .overrideReason = std::move(overrideReason)});
  }
  // The id of the stay the system admits the patient to.
  std::string stay(const std::string& patientId, const std::string& bed = "F-1") {
    admit(patientId, bed);
    return admission(patientId).admissionId;
  }
  // A prescription of the pharmacy's rows; an empty time makes a placeholder.
  void prescription(const std::string& id, const std::string& patientId, const std::string& drug = "Amoxicillin",
                    const std::string& status = "issued", const std::optional<std::string>& cancelledReason = std::nullopt,
                    const std::string& prescribedAt = "2024-05-01T08:00:00.000Z") {
    // The dose is stored with spaces around it on purpose: a charted dose must come out as 500 mg.
    m.db->prepare(
           "INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, dose, frequency, prescribed_by, "
           "prescribed_at, status, cancelled_reason) VALUES (?, 'V-RX', ?, ?, ' 500 mg ', 'tds', 'U-DOC', ?, ?, ?)")
        .bindAll(id, patientId, drug, prescribedAt, status, cancelledReason)
        .run();
  }
  // The ward service of a device without billing.
  WardService withoutBilling() {
    // Shares this device's database, store and clock, so it must not outlive the device. The null
    // pointer is the absent billing.
    return WardService(*m.db, *m.store, m.numbers, m.controlPlane, UlidGenerator(),
                       [this] { return m.clock.correctedNow(); }, deviceId, nullptr, [] { return std::nullopt; },
                       {Capability::ward});
  }
  Json lastPayload(const std::string& type) {
    Statement s = m.db->prepare("SELECT payload FROM events WHERE event_type = ? ORDER BY device_seq DESC LIMIT 1");
    s.bind(1, type);
    EXPECT_TRUE(s.step()) << type;
    return parseJson(s.text(0));
  }
  Admission admission(const std::string& patientId) {
    // Returns the patient's newest stay by admission time. Move the clock between two stays of one
    // patient, or which of them comes back is not settled.
    Statement s = m.db->prepare(Admission::table().select() + " WHERE patient_id = ? ORDER BY admitted_at DESC LIMIT 1");
    s.bind(1, patientId);
    EXPECT_TRUE(s.step()) << patientId;
    return Admission::table().read(s);
  }
  std::vector<BedNight> nights(const std::string& admissionId) {
    Statement s = m.db->prepare(BedNight::table().select() + " WHERE admission_id = ? ORDER BY night, event_id");
    s.bind(1, admissionId);
    std::vector<BedNight> out;
    while (s.step()) out.push_back(BedNight::table().read(s));
    return out;
  }
  // The charge must exist, since the result is dereferenced unchecked.
  std::string chargeStatus(const std::string& chargeId) { return m.billing.charge(chargeId)->status; }
  std::optional<std::string> cancelReason(const std::string& chargeId) {
    return m.billing.charge(chargeId)->cancelReason;
  }
  void at(const std::string& time) { m.clock.set(parseTime(time)); }

  std::string deviceId;
  // Must stay declared above wards: members are built in declaration order, and the service's
  // constructor takes references into this engine.
  MoneyEngine m;
  // Read through a callback at the time of use, so a test may set it after the device is built.
  std::optional<std::int64_t> epoch;
  WardService wards;
};

// Meant for WardRefused only. A refusal by billing has its own type and is checked with
// EXPECT_THROW.
inline std::string wardRefusal(const std::function<void()>& f) { return refusalOf<WardRefused>(f); }

struct RefusalStep {
  std::function<void()> mend;
  std::string refusal;
};

// Each step mends what the one before was refused for, so the refusals come
// in the order the checks run; no refusal writes.
inline void expectRefusalsInOrder(WardDevice& d, const std::vector<RefusalStep>& steps,
                                  const std::function<void()>& call) {
  // The steps build on each other, because mend changes variables that call reads by reference.
  // The caller makes the final, successful call itself.
  for (const RefusalStep& step : steps) {
    step.mend();
    // Counted after the mend, which may write events of its own.
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(wardRefusal(call), step.refusal);
    EXPECT_EQ(d.m.store->count(), before) << step.refusal;
  }
}

}  // namespace morvanta::test
