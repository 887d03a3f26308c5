/*
 * Publishes a small vaccine schedule on the test cloud, pulls it to the device and registers a
 * child old enough for part of it. A test calls prepare() first, which leaves the records clerk
 * signed in; stock() and session() switch to the pharmacist for the delivery and end with the
 * nurse. The helpers write through the host's services, while the store list is read through the
 * model.
 */
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "features/immunisation/engine_immunisation_model.h"
#include "support/reception_fixture.h"
#include "visits/local_day.h"

namespace morvanta::test {

// The demo facility with a schedule of its own: BCG from a vaccine the
// pharmacy stocks, two oral polio doses under one code, and pentavalent; a
// child six and a half weeks old, registered by the records clerk, and the
// nurse signed in. The demo members by role: 13 immunisation nurse, 4
// records clerk, 6 pharmacist.
class ImmunisationTest : public ReceptionTest {
 protected:
  static constexpr std::size_t kNurse = 13;
  static constexpr std::size_t kClerk = 4;
  static constexpr std::size_t kPharmacist = 6;
  // Three days past the 42 at which the second polio dose and pentavalent fall due, and well short
  // of the 270 of the inactive measles item.
  static constexpr int kChildDays = 45;

  void prepare() {
    host = openHost();
    // Brings the demo facility in before its catalogue is added to; the events authored below
    // reach the device only with the second pull.
    receiveDemoFacility(*host);
    cloud_->authorEvent("catalog.drug_upserted", "drug", kBcgDrug,
                        {{"drug_id", kBcgDrug}, {"generic_name", "BCG vaccine"}, {"form", "injection"},
                         {"route", "intradermal"}, {"unit", "dose"}, {"active", true}});
    // The drug itself is active; it is the schedule item naming it that is not.
    cloud_->authorEvent("catalog.drug_upserted", "drug", kOldDrug,
                        {{"drug_id", kOldDrug}, {"generic_name", "Measles vaccine"}, {"form", "injection"},
                         {"unit", "dose"}, {"active", true}});
    // The two polio items share a vaccine code and differ in item id, dose label and due age, so
    // code alone does not identify a dose. Only BCG and the inactive measles item name a drug; the
    // others carry null there.
    cloud_->authorEvent(
        "catalog.immunisation_schedule_set", "immunisation_schedule", "schedule",
        {{"items", Json::array({item("IT-BCG", "BCG", "BCG", "At birth", 0, "intradermal", "left upper arm", 1,
                                     kBcgDrug),
                                item("IT-OPV0", "OPV", "Oral polio", "At birth", 0, "oral", nullptr, 2),
                                item("IT-OPV1", "OPV", "Oral polio", "Dose 1", 42, "oral", nullptr, 3),
                                item("IT-PENTA1", "PENTA1", "Pentavalent", "Dose 1", 42, "intramuscular",
                                     "left thigh", 4),
                                inactive("IT-MEASLES", kOldDrug)})}});
    receiveDemoFacility(*host);
    // Registration records the signed-in member as its actor, so the clerk has to be in before the
    // child is registered.
    signIn(*host, kClerk);
    child = registeredChild("Bello", "Tobi", kChildDays);
    model = std::make_unique<EngineImmunisationModel>(*host);
  }
  // The model refers to the host and goes first. Both are dropped here because members would
  // otherwise live until the destructor, after the base class has torn down.
  void TearDown() override {
    model.reset();
    host.reset();
    ReceptionTest::TearDown();
  }

  // Site and drug are Json so that nullptr can be passed and travels as a JSON null.
  static Json item(const std::string& id, const std::string& code, const std::string& name, const std::string& dose,
                   int due, const std::string& route, const Json& site, int position, const Json& drug = nullptr) {
    return {{"item_id", id},   {"vaccine_code", code}, {"vaccine_name", name}, {"dose_label", dose},
            {"group", "child"}, {"due_age_days", due}, {"route", route},       {"site", site},
            {"drug_id", drug}, {"position", position}, {"active", true}};
  }
  // Leaves the site key out altogether, where item() would send a null.
  static Json inactive(const std::string& id, const std::string& drug) {
    return {{"item_id", id},     {"vaccine_code", "MEASLES"}, {"vaccine_name", "Measles"}, {"dose_label", "Dose 1"},
            {"group", "child"},  {"due_age_days", 270},       {"route", "subcutaneous"},   {"drug_id", drug},
            {"position", 9},     {"active", false}};
  }

  // The UTC day so many days from today.
  std::string utcDay(int days) const {
    // Counts from the host's corrected clock, floored to the day; a negative number gives a past
    // day. It can differ from localDay() around midnight when the facility is not on UTC.
    return formatDay(std::chrono::floor<std::chrono::days>(host->clock().correctedNow()) + std::chrono::days(days));
  }
  // Age is given in days and turned into a birth date on the facility's calendar, so 45 means born
  // 45 local days ago. Children registered without a phone share the same default number.
  std::string registeredChild(const std::string& surname, const std::string& otherNames, int days,
                              const std::string& phone = "0803 555 0101") {
    RegistrationForm f;
    f.surname = surname;
    f.otherNames = otherNames;
    f.dateOfBirth = localDay(-days);
    f.sex = "female";
    f.residentialAddress = "4 Broad Street, Lagos";
    f.phone = phone;
    return host->services().registry->registerPatient(f, host->session()->actor()).patientId;
  }
  // The facility's day so many days from today.
  std::string localDay(int days) const {
    // Starts from the service's own idea of today, so ages agree with the day the service works
    // by.
    return formatDay(*parseDay(host->services().immunisation->localToday()) + std::chrono::days(days));
  }
  // Takes the first store of kind "main" from the model, so prepare() must have run; empty when
  // there is none.
  std::string mainStore() {
    for (const Store& s : model->stores()) {
      if (s.kind == "main") return s.storeId;
    }
    return {};
  }
  // A batch received into the store by the pharmacist; the nurse is signed
  // in again afterwards.
  std::string stock(const std::string& drug, const std::string& number, std::int64_t quantity,
                    const std::string& expires, const std::string& store) {
    // The actor is read from the session after this sign-in, so the delivery is recorded as the
    // pharmacist's.
    signIn(*host, kPharmacist);
    const EventEnvelope e = host->services().pharmacy->receive(host->session()->actor(), store, std::nullopt,
                                                               std::nullopt, std::nullopt,
                                                               {{drug, number, expires, quantity, 1500}});
    signIn(*host, kNurse);
    // One line is received, so the first line's batch is the one just made.
    return e.payload()["lines"][0]["batch_id"].get<std::string>();
  }
  // Today's session of so many doses of a batch of BCG from the main store.
  std::string session(const std::string& number, std::int64_t doses) {
    // Each call receives a fresh delivery of 50 doses, expiring 400 days on, and issues from it:
    // session("B1", 10) takes in 50 of B1 and issues 10. The store is the same for both steps, and
    // stock() has left the nurse signed in, so the issue is hers.
    const std::string store = mainStore();
    const std::string batch = stock(kBcgDrug, number, 50, utcDay(400), store);
    const EventEnvelope e = host->services().immunisation->issue(host->session()->actor(), {{batch, doses}}, store);
    return e.payload()["issue_id"].get<std::string>();
  }
  // Counts over the device's whole event table, not for one child or one member. COUNT(*) always
  // yields a row, so a type that never occurred gives 0.
  std::int64_t events(const std::string& type) {
    Statement s = host->services().database->prepare("SELECT COUNT(*) FROM events WHERE event_type = ?");
    s.bindAll(type);
    s.step();
    return s.int64(0);
  }

  // These ids serve both as the aggregate id of the drug events and as the drug_id that schedule
  // items point to.
  static constexpr const char* kBcgDrug = "DRUG-BCG-VACCINE";
  static constexpr const char* kOldDrug = "DRUG-MEASLES-VACCINE";
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineImmunisationModel> model;
  std::string child;
};

}  // namespace morvanta::test
