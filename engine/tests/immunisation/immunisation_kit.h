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

inline const std::vector<std::string> kImmunisationTables = {"vaccine_issues", "vaccine_returns", "immunisation_doses",
                                                             "doses_withheld", "growth_measurements"};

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
    out += (out.empty() ? "" : "; ") + d.item.itemId + " " + statusName(d.status);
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
