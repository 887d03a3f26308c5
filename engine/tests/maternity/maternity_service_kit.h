#pragma once

// A device with billing, the patient registry and the maternity service on a
// simulated clock: an antenatal package priced ₦15,000 on the self-pay list
// and one without a price, staff whose roles grant maternity care or not, and
// the women and pregnancy rows a test needs.
#include <functional>
#include <optional>
#include <string>

#include "clock/clock.h"
#include "maternity/maternity_service.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta::test {

struct MaternityDevice {
  MaternityDevice()
      : m("DEV-A"),
        registry(*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"),
        maternity(*m.db, *m.store, m.controlPlane, m.billing, registry, UlidGenerator(),
                  [this] { return m.clock.correctedNow(); }, "DEV-A") {
    m.standardCatalogue();
    m.service("SVC-ANC", "Antenatal care package", "maternity");
    m.tariff(kSelfPay, "SVC-ANC", 1500000, "2026-02-01");
    m.service("SVC-ANC-NOPRICE", "Antenatal care (unpriced)", "maternity");
    m.role("MIDWIFE", {"wards.maternal.record"});
    m.role("WARDS", {"wards.*"});
    m.role("LAB", {"lab.*"});
    m.staff("U-MID", "Halima Sani", {"MIDWIFE"});
    m.staff("U-NURSE", "Grace Eze", {"WARDS"});
    m.staff("U-LAB", "Bola Ade", {"LAB"});
    woman("P-MUM", "Okafor", "Ada", "1990-01-01");
    at("2026-03-04T09:00:00.000Z");
  }

  void at(const std::string& time) { m.clock.set(parseTime(time)); }

  void woman(const std::string& id, const std::string& surname, const std::string& otherNames,
             const std::string& dateOfBirth, const std::string& sex = "female", bool registered = true) {
    m.db->prepare(
          "INSERT OR REPLACE INTO patients (patient_id, hospital_number, surname, other_names, surname_key, "
          "name_key, date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, ?, ?, '', '', ?, ?, '', '', 'active', 'DEV-A', ?, '2026-03-01T08:00:00.000Z')")
        .bindAll(id, "MVH/" + id, surname, otherNames, dateOfBirth, sex,
                 registered ? "2026-03-01T08:00:00.000Z" : "")
        .run();
  }
  // The facility's maternity row naming the antenatal package, or none.
  void ancPackage(const std::optional<std::string>& serviceId) {
    m.fromPortal("catalog.maternity_services_set", "maternity",
                 {{"anc_package_service_id", serviceId ? Json(*serviceId) : Json(nullptr)},
                  {"delivery_service_ids", Json::object()},
                  {"contact_weeks", Json::array({12, 20, 26, 30, 34, 36, 38, 40})}});
  }

  // The address and phone her babies are registered with.
  void reachable(const std::string& id, const std::string& address = "12 Marina Road, Lagos",
                 const std::string& phone = "+2348031234567") {
    m.db->prepare("UPDATE patients SET address = ?, phone = ? WHERE patient_id = ?").bindAll(address, phone, id).run();
  }
  // Card numbers for the babies, and a priced package for each kind of
  // delivery (the assisted one left unpriced when asked).
  void deliveryPackages(bool assistedPriced = true) {
    m.numbers.addBlock("card", 1, 100, "HUB");
    m.service("SVC-SVD", "Normal delivery package", "maternity");
    m.service("SVC-AVD", "Assisted delivery package", "maternity");
    m.service("SVC-CS", "Caesarean section package", "maternity");
    m.tariff(kSelfPay, "SVC-SVD", 4000000, "2026-02-01");
    if (assistedPriced) m.tariff(kSelfPay, "SVC-AVD", 5500000, "2026-02-01");
    m.tariff(kSelfPay, "SVC-CS", 25000000, "2026-02-01");
    m.fromPortal("catalog.maternity_services_set", "maternity",
                 {{"anc_package_service_id", "SVC-ANC"},
                  {"delivery_service_ids", {{"svd", "SVC-SVD"}, {"assisted", "SVC-AVD"}, {"caesarean", "SVC-CS"}}},
                  {"contact_weeks", Json::array({12, 20, 26, 30, 34, 36, 38, 40})}});
  }
  static Baby liveGirl() { return Baby{.sex = "female", .weightG = 3200, .apgar1 = 8, .apgar5 = 9, .outcome = "live"}; }

  // A pregnancy row as the projector leaves it.
  struct Row {
    std::string id;
    std::string patientId = "P-MUM";
    std::string status = "open";
    std::string edd = "2026-08-20";
    std::string bookedAt = "2026-03-04T08:00:00.000Z";
    std::optional<std::string> nextContactOn = std::nullopt;
    std::optional<std::string> lastContactAt = std::nullopt;
  };
  void pregnancy(const Row& r) {
    m.db->prepare(
          "INSERT INTO pregnancies (pregnancy_id, patient_id, edd, booked_by, booked_at, status, next_contact_on, "
          "last_contact_at, risks) VALUES (?, ?, ?, 'U-MID', ?, ?, ?, ?, '[\"diabetes\"]')")
        .bindAll(r.id, r.patientId, r.edd, r.bookedAt, r.status, r.nextContactOn, r.lastContactAt)
        .run();
  }
  void partographAt(const std::string& entryId, const std::string& pregnancyId, const std::string& time) {
    m.db->prepare(
          "INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, at, recorded_by) "
          "VALUES (?, ?, 'P-MUM', ?, 'U-MID')")
        .bindAll(entryId, pregnancyId, time)
        .run();
  }

  // A booking that passes every check for a woman of 36.
  static PregnancyBooking booking() {
    return PregnancyBooking{.lmp = std::string("2025-11-15"), .gravida = 2, .para = 1, .livingChildren = 1};
  }

  // The stored event's columns.
  struct Stored {
    std::string eventId;
    std::string payload;
    std::optional<std::string> causationId;
    std::optional<std::string> correlationId;
  };
  std::vector<Stored> stored(const std::string& type) {
    Statement s = m.db->prepare(
        "SELECT event_id, payload, causation_id, correlation_id FROM events WHERE event_type = ? ORDER BY device_seq");
    s.bind(1, type);
    std::vector<Stored> out;
    while (s.step()) out.push_back({s.text(0), dumpJson(parseJson(s.text(1))), s.optText(2), s.optText(3)});
    return out;
  }

  MoneyEngine m;
  PatientRegistry registry;
  MaternityService maternity;
};

inline std::string maternityRefusal(const std::function<void()>& f) { return refusalOf<MaternityRefused>(f); }

}  // namespace morvanta::test
