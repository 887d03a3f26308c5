#pragma once

// A device with billing, the pharmacy, the registry and the immunisation
// service over a simulated clock at 23:30 UTC, whose local day at +60 is
// already the next: patients, pregnancies and the schedule written as the
// other areas keep them, immunisation events received as another device
// writes them.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "immunisation/immunisation_service.h"
#include "money_kit.h"
#include "refusals.h"
#include "visits/local_day.h"

namespace morvanta::test {

inline const std::vector<std::string> kImmunisationTables = {
    "vaccine_issues", "vaccine_returns", "immunisation_doses", "doses_withheld", "growth_measurements",
    "immunisation_dose_sets", "immunisation_growth_sets"};

// Today on the device: 2026-03-04T23:30Z is 2026-03-05 at +60.
inline const std::string kNow = "2026-03-04T23:30:00.000Z";
inline const std::string kToday = "2026-03-05";

// The day `n` days before today.
inline std::string daysAgo(std::int64_t n) {
  return formatDay(*parseDay(kToday) - std::chrono::days{n});
}

struct Person {
  std::string id;
  std::string dateOfBirth;
  std::string sex = "female";
  std::string surname = "Okafor";
  std::string otherNames = "Ada";
  std::string status = "active";
  bool registered = true;
  std::string phone = "+2348030000000";
};

// A schedule item as the portal sends it.
inline Json item(const std::string& id, const std::string& code, const std::string& group, Json due,
                 Json until = nullptr, int position = 0, bool active = true) {
  return {{"item_id", id},          {"vaccine_code", code}, {"vaccine_name", code + " vaccine"},
          {"dose_label", id},       {"group", group},       {"due_age_days", std::move(due)},
          {"until_age_days", std::move(until)}, {"sex", group == "antenatal" ? "female" : "any"},
          {"route", "intramuscular"}, {"position", position}, {"active", active}};
}

inline Json dose(const std::string& id, const std::string& patient, const Json& itemId, const std::string& code,
                 const std::string& givenAt, const Json& pregnancy = nullptr) {
  return {{"dose_id", id},        {"patient_id", patient},   {"item_id", itemId},     {"vaccine_code", code},
          {"vaccine_name", code}, {"dose_label", code},      {"given_at", givenAt},   {"issue_id", nullptr},
          {"batch_id", nullptr},  {"drug_id", nullptr},      {"batch_number", nullptr}, {"expires_on", nullptr},
          {"route", "oral"},      {"site", nullptr},         {"visit_id", nullptr},   {"charge_id", nullptr},
          {"pregnancy_id", pregnancy}, {"note", nullptr},    {"given_by", "U-NURSE"}};
}

struct ImmunisationDevice {
  ImmunisationDevice()
      : registry(*m.db, *m.store, m.numbers, UlidGenerator(), now(), "DEV-A"),
        pharmacy(*m.db, *m.store, m.billing, m.controlPlane, UlidGenerator(), now()),
        immunisation(*m.db, *m.store, m.controlPlane, m.billing, registry, UlidGenerator(), now(), "DEV-A", &pharmacy) {
    m.clock.set(parseTime(kNow));
  }
  ImmunisationService::Now now() {
    return [this] { return m.clock.correctedNow(); };
  }

  void person(const Person& p) {
    m.db->prepare(
          "INSERT OR REPLACE INTO patients (patient_id, hospital_number, surname, other_names, surname_key, "
          "name_key, date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, ?, ?, '', '', ?, ?, '', ?, ?, 'DEV-A', ?, '2026-01-01T08:00:00.000Z')")
        .bindAll(p.id, "MVH/" + p.id, p.surname, p.otherNames, p.dateOfBirth, p.sex, p.phone, p.status,
                 p.registered ? "2026-01-01T08:00:00.000Z" : "")
        .run();
  }
  void pregnancy(const std::string& id, const std::string& patient, const std::string& bookedAt,
                 const std::string& status = "open") {
    m.db->prepare("INSERT OR REPLACE INTO pregnancies (pregnancy_id, patient_id, booked_at, status) VALUES (?, ?, ?, ?)")
        .bindAll(id, patient, bookedAt, status)
        .run();
  }
  void schedule(const std::vector<Json>& items) {
    m.fromPortal("catalog.immunisation_schedule_set", "schedule", {{"items", items}});
  }
  ReceiveOutcome event(const std::string& type, const std::string& aggregate, Json payload) {
    return m.receive({m.portal.sign(type, aggregate, std::move(payload), Actor{"U-NURSE", "nurse"})});
  }
  void given(const Json& payload) {
    EXPECT_TRUE(event("immunisation.dose_given", payload["patient_id"], payload).refusals.empty());
  }
  void withheld(const std::string& id, const std::string& patient, const Json& itemId, const std::string& code) {
    EXPECT_TRUE(event("immunisation.dose_withheld", patient,
                      {{"withheld_id", id}, {"patient_id", patient}, {"item_id", itemId}, {"vaccine_code", code},
                       {"reason", "unwell"}, {"note", nullptr}, {"withheld_by", "U-NURSE"}})
                    .refusals.empty());
  }

  MoneyEngine m;
  PatientRegistry registry;
  PharmacyService pharmacy;
  ImmunisationService immunisation;
};

// The clinic's side of recording: a BCG dose priced ₦1,500 on the self-pay
// list, one without a price, staff who may record, issue, both, or neither,
// a main store and a vaccine store with the BCG and measles vaccines, and
// one child.
struct ClinicDevice : ImmunisationDevice {
  ClinicDevice() {
    m.standardCatalogue();
    m.service("SVC-BCG", "BCG vaccine", "immunisation");
    m.tariff(kSelfPay, "SVC-BCG", 150000, "2026-02-01");
    m.service("SVC-NOPRICE", "Unpriced vaccine", "immunisation");
    m.role("R-RECORD", {"immunisation.record"});
    m.role("R-ISSUE", {"immunisation.issue"});
    m.role("R-ALL", {"immunisation.*"});
    m.role("R-LAB", {"lab.*"});
    m.staff("U-NURSE", "Grace Eze", {"R-RECORD"});
    m.staff("U-STORE", "Tunde Store", {"R-ISSUE"});
    m.staff("U-LEAD", "Lola Lead", {"R-ALL"});
    m.staff("U-LAB", "Bola Ade", {"R-LAB"});
    for (const auto& [id, name] : {std::pair{"ST-VAX", "Vaccine fridge"}, std::pair{"ST-MAIN", "Main store"}}) {
      m.fromPortal("catalog.store_upserted", id, {{"store_id", id}, {"name", name}, {"kind", "main"}, {"active", true}});
    }
    for (const auto& [id, name] : {std::pair{"D-BCG", "BCG vaccine"}, std::pair{"D-MR", "Measles vaccine"}}) {
      m.fromPortal("catalog.drug_upserted", id,
                   {{"drug_id", id}, {"service_id", "SVC-PCM"}, {"generic_name", name}, {"strength", "1 dose"},
                    {"form", "vial"}, {"unit", "dose"}, {"controlled", false}});
    }
    person({"P-1", daysAgo(10)});
  }

  // A batch received into the store days before today, so that it may
  // expire on any day from then on; answers its id.
  std::string batch(const std::string& storeId, std::int64_t quantity, const std::string& expires,
                    const std::string& drugId = "D-BCG", const std::string& number = "") {
    m.clock.set(parseTime("2026-02-01T09:00:00.000Z"));
    const EventEnvelope e =
        pharmacy.receive(Actor::system(), storeId, std::nullopt, std::nullopt, std::nullopt,
                         {{drugId, number.empty() ? "LOT-" + std::to_string(quantity) : number, expires, quantity, 150}});
    m.clock.set(parseTime(kNow));
    return e.payload()["lines"][0]["batch_id"];
  }
  std::int64_t onHand(const std::string& storeId, const std::string& batchId) {
    for (const BatchLevel& l : pharmacy.batchLevels(std::nullopt, storeId)) {
      if (l.batch.batchId == batchId) return l.quantity;
    }
    return 0;
  }
  // A session of one line, issued by the store keeper; answers its id.
  std::string session(const std::string& batchId, std::int64_t quantity, const std::string& storeId = "ST-VAX") {
    return immunisation.issue(Actor{"U-STORE", "store"}, {{batchId, quantity}}, storeId).payload()["issue_id"];
  }
  // A session issued from the vaccine store at another time of the clock.
  std::string sessionAt(const std::string& time, const std::vector<VaccineRequestLine>& lines) {
    m.clock.set(parseTime(time));
    const std::string id = immunisation.issue(Actor{"U-STORE", "store"}, lines, "ST-VAX").payload()["issue_id"];
    m.clock.set(parseTime(kNow));
    return id;
  }
};

inline const Actor kNurse{"U-NURSE", "nurse"};
inline const Actor kStoreKeeper{"U-STORE", "store"};

inline const char* statusName(DoseStatus s) {
  switch (s) {
    case DoseStatus::given: return "given";
    case DoseStatus::due: return "due";
    case DoseStatus::overdue: return "overdue";
    case DoseStatus::upcoming: return "upcoming";
  }
  return "?";
}

// "ITEM status [day] [by DOSE] [withheld W]; ...", then the other doses and
// the pregnancy.
inline std::string describe(const std::optional<ImmunisationCard>& card) {
  if (!card) return "(none)";
  std::string out;
  for (const ScheduledDose& d : card->doses) {
    out += (out.empty() ? "" : "; ") + d.item->itemId + " " + statusName(d.status);
    if (d.dueOn) out += " " + *d.dueOn;
    if (d.dose) out += " by " + d.dose->doseId;
    if (d.withheld) out += " withheld " + d.withheld->withheldId;
  }
  std::string other;
  for (const ImmunisationDose& d : card->otherDoses) other += (other.empty() ? "" : ",") + d.doseId;
  if (!other.empty()) out += " | other " + other;
  if (card->pregnancyId) out += " | pregnancy " + *card->pregnancyId;
  return out;
}

inline std::string immunisationRefusal(const std::function<void()>& f) { return refusalOf<ImmunisationRefused>(f); }

}  // namespace morvanta::test
